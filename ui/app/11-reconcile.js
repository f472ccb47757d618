// Puts new nodes into a parent as if by innerHTML, but keeps the old nodes that equal their new
// counterparts and updates in place an element whose tag and attributes are unchanged: layout is
// paid only for what changed. It knows nothing of what it draws; the caller steers it with hooks:
//
//   standIn(fresh)          the node that a new node stands for (a placeholder for a node kept
//                           aside); the new node itself by default
//   standInsWithin(node)    the stand-ins inside a new subtree, to be replaced before it goes in
//   placed(fresh, node)     told which node now shows a new node (or stand-in)
//   isFixed(node)           a node kept whole: found only as itself, never compared or updated
//   mayKeep(old)            whether an old node equal to its new one may stay
//   beforeUpdate(old, new)  false to replace rather than update an element in place
const reconcileChildren = (() => {
  const NONE = [];
  const DEFAULT_HOOKS = {
    standIn: (node) => node,
    standInsWithin: () => NONE,
    placed: () => {},
    isFixed: () => false,
    mayKeep: () => true,
    beforeUpdate: () => true,
  };

  // New nodes added or removed a few places ahead still find their kept counterparts; a longer
  // reshuffle simply draws the rest anew.
  const LOOKAHEAD = 4;

  function reconcile(parent, fresh, hooks) {
    let old = parent.firstChild;
    for (let next = fresh.firstChild; next; next = fresh.firstChild) {
      next.remove();
      const wanted = hooks.standIn(next);
      const match = old && findKept(old, wanted, hooks);
      let placed;
      if (match) {
        while (old !== match) old = dropNode(old);  // nodes gone from the new markup
        placed = old;
        old = old.nextSibling;
      } else if (old && !hooks.isFixed(old) && sameShell(old, wanted) && hooks.beforeUpdate(old, wanted)
        && !comesLater(old, fresh.firstChild, hooks)) {
        reconcile(old, wanted, hooks);
        placed = old;
        old = old.nextSibling;
      } else {
        placed = insertable(wanted, hooks);
        parent.insertBefore(placed, old);
      }
      hooks.placed(next, placed);
    }
    while (old) old = dropNode(old);
  }

  function findKept(old, wanted, hooks) {
    const fixed = hooks.isFixed(wanted);
    for (let node = old, step = 0; node && step <= LOOKAHEAD; node = node.nextSibling, step += 1) {
      if (fixed ? node === wanted : !hooks.isFixed(node) && node.isEqualNode(wanted) && hooks.mayKeep(node)) return node;
    }
    return null;
  }

  // The old node is one of the next few new ones: the node being placed is an addition before it.
  function comesLater(old, following, hooks) {
    for (let next = following, step = 1; next && step <= LOOKAHEAD; next = next.nextSibling, step += 1) {
      const wanted = hooks.standIn(next);
      if (old === wanted || (!hooks.isFixed(wanted) && old.isEqualNode(wanted))) return true;
    }
    return false;
  }

  // What goes into the page for a new node: a fixed node found too far away, or one inside a new
  // subtree, is copied rather than moved, so that the walk over the old nodes stays valid.
  function insertable(node, hooks) {
    if (hooks.isFixed(node)) return node.cloneNode(true);
    if (node.nodeType !== Node.ELEMENT_NODE) return node;
    for (const standIn of hooks.standInsWithin(node)) {
      const put = insertable(hooks.standIn(standIn), hooks);
      standIn.replaceWith(put);
      hooks.placed(standIn, put);
    }
    return node;
  }

  function dropNode(node) {
    const after = node.nextSibling;
    node.remove();
    return after;
  }

  // Same element with the same attributes: its children can be reconciled in place.
  function sameShell(old, next) {
    if (old.nodeType !== Node.ELEMENT_NODE || old.nodeName !== next.nodeName) return false;
    if (old.attributes.length !== next.attributes.length) return false;
    for (const { name, value } of next.attributes) if (old.getAttribute(name) !== value) return false;
    return true;
  }

  // Reconciles the children of `parent` with those of `fresh` (a fragment or element, emptied).
  return (parent, fresh, hooks = {}) => reconcile(parent, fresh, { ...DEFAULT_HOOKS, ...hooks });
})();
