'use strict';
// Tests and benchmarks are Node code that hands functions to the page: Playwright serialises the
// function given to page.evaluate (and its kin) and runs its source text inside the page, where
// the page's names (`state`, `render`, `document`) exist and the test's do not. Read as one Node
// file, those functions would use undefined names and a closure over a test's variable would pass
// unseen, though it fails in the page. So each such function is cut out into a block of its own,
// linted with the page's names, and the Node code is linted with its place left blank.
//
// Page code is:
// - a function written into the call of a method that runs it in the page (`PAGE_METHODS`);
// - a function of the same file named in such a call (`page.evaluate(collect)`, or in a template
//   text: `page.evaluate(`(${landed})()`)`);
// - a page benchmark scenario's `measure`;
// - any other function marked with the comment `// @page` (or `/* @page */`) just before it or
//   before the declaration, property or literal that holds it: a function that travels as text
//   or is handed over from another file.
const path = require('node:path');

// Playwright's evaluating methods, and the WebKit driver's (tests/webkit/driver.js).
const PAGE_METHODS = new Set([
  'evaluate', 'evaluateHandle', 'evaluateAll', 'waitForFunction', 'addInitScript', '$eval', '$$eval',
  'script', 'waitFor',
]);
// The page benchmarks' scenarios: `measure` is run in the page (bench/page/run.js).
const PAGE_PROPERTIES = new Set(['measure']);
const FUNCTIONS = new Set(['FunctionExpression', 'ArrowFunctionExpression', 'FunctionDeclaration']);

function espree() {
  return require(require.resolve('espree', { paths: [path.dirname(require.resolve('eslint'))] }));
}

function parse(text, sourceType = 'commonjs') {
  return espree().parse(text, { ecmaVersion: 'latest', sourceType, range: true, loc: true, comment: true });
}

// Calls `visit(node, parent)` for every node below `node`.
function walk(node, visit, parent = null) {
  visit(node, parent);
  for (const key of Object.keys(node)) {
    if (key === 'parent') continue;
    const value = node[key];
    for (const child of Array.isArray(value) ? value : [value]) {
      if (child && typeof child.type === 'string') walk(child, visit, node);
    }
  }
}

// What holds `node` as a part of one value or declaration, if anything.
function holder(node) {
  const up = node.parent;
  if (!up) return null;
  if (up.type === 'Property' || up.type === 'MethodDefinition') return up.value === node ? up : null;
  if (up.type === 'ObjectExpression' || up.type === 'ArrayExpression' || up.type === 'VariableDeclaration') return up;
  if (up.type === 'VariableDeclarator') return up.init === node ? up : null;
  return null;
}

// The outermost page functions of a parsed file, each as { node, parent }.
function pageFunctions(program, text) {
  const functions = [];
  const named = new Map();  // name -> { node, parent } of the file's own functions
  const wanted = new Set();  // names handed to a page method
  const comments = new Map(program.comments.map((c) => [c.range[1], c]));
  // Marked: among the comments just before it, with nothing but blanks between, one is `// @page`
  // (or the same as a block comment).
  const isMarked = (start) => {
    for (let end = text.slice(0, start).trimEnd().length; comments.has(end); ) {
      const comment = comments.get(end);
      if (comment.value.trim() === '@page') return true;
      end = text.slice(0, comment.range[0]).trimEnd().length;
    }
    return false;
  };
  // A function is page code when it, or what holds it (a property, a list or record literal, a
  // declaration), is marked, or when it is a scenario's `measure`.
  const isPageCode = (node) => {
    if (node.parent?.type === 'Property' && PAGE_PROPERTIES.has(node.parent.key.name)) return true;
    for (let held = node; held; held = holder(held)) if (isMarked(held.range[0])) return true;
    return false;
  };
  walk(program, (node, parent) => {
    if (FUNCTIONS.has(node.type)) {
      if (isPageCode(node)) functions.push({ node, parent });
      const name = node.type === 'FunctionDeclaration' ? node.id?.name
        : parent?.type === 'VariableDeclarator' && parent.id.type === 'Identifier' ? parent.id.name : null;
      if (name) named.set(name, { node, parent });
    }
    if (node.type === 'CallExpression' && node.callee.type === 'MemberExpression'
        && !node.callee.computed && PAGE_METHODS.has(node.callee.property.name)) {
      const take = (given) => {
        if (!given) return;
        if (FUNCTIONS.has(given.type)) functions.push({ node: given, parent: given.parent });
        else if (given.type === 'Identifier') wanted.add(given.name);
        else if (given.type === 'TemplateLiteral') given.expressions.forEach(take);
        else if (given.type === 'ConditionalExpression') [given.consequent, given.alternate].forEach(take);
      };
      take(node.arguments[0]);
    }
  }, null);
  // The file's own functions named in a page method's call.
  for (const name of wanted) if (named.has(name)) functions.push(named.get(name));
  // Nested ones are inside an outer block already.
  const outermost = functions.filter((f, i) => !functions.some((g, j) => j !== i && g.node !== f.node
    && g.node.range[0] <= f.node.range[0] && f.node.range[1] <= g.node.range[1]));
  const unique = [...new Map(outermost.map((f) => [f.node, f])).values()];
  return unique.sort((a, b) => a.node.range[0] - b.node.range[0]);
}

// `stub` written over `text`, which keeps its length and its line ends: the stub's characters
// take the first places that are not line ends, the rest are made spaces.
function overlay(text, stub) {
  let next = 0;
  return text.replace(/[^\n\r]/g, () => (next < stub.length ? stub[next++] : ' '));
}

// What stands in the Node code for a page function cut out of it, and how the function reads as
// a block of its own (the prefix before its text, the suffix after).
function shapes(node, parent) {
  const isMethod = (parent?.type === 'Property' && (parent.method || parent.kind !== 'init')) || parent?.type === 'MethodDefinition';
  if (node.type === 'FunctionDeclaration') return { stub: `function ${node.id.name}(){}`, prefix: '(', suffix: ')();\n' };
  if (isMethod) {
    const head = `${node.async ? 'async ' : ''}function${node.generator ? '*' : ''} `;
    return { stub: '(){}', prefix: `(${head}`, suffix: ')();\n' };
  }
  return { stub: '0', prefix: '(', suffix: ')();\n' };
}

// Attaches parent links, which espree does not give.
function linkParents(program) {
  walk(program, (node, parent) => { Object.defineProperty(node, 'parent', { value: parent, configurable: true }); });
}

const placed = new Map();

const processor = {
  meta: { name: 'page-functions' },
  supportsAutofix: true,
  preprocess(text, filename) {
    let program;
    try {
      program = parse(text);
    } catch {
      placed.set(filename, []);
      return [{ text, filename: 'node.js' }];  // ESLint itself reports what does not parse
    }
    linkParents(program);
    const cuts = pageFunctions(program, text).map(({ node, parent }) => {
      const { stub, prefix, suffix } = shapes(node, parent);
      const [from, to] = node.range;
      return { from, to, stub, prefix, line: node.loc.start.line, column: node.loc.start.column, text: prefix + text.slice(from, to) + suffix };
    });
    let node = '';
    let at = 0;
    for (const cut of cuts) {
      node += text.slice(at, cut.from) + overlay(text.slice(cut.from, cut.to), cut.stub);
      at = cut.to;
    }
    node += text.slice(at);
    placed.set(filename, cuts);
    return [{ text: node, filename: 'node.js' }, ...cuts.map((cut) => ({ text: cut.text, filename: 'page.js' }))];
  },
  postprocess([nodeMessages, ...pageMessages], filename) {
    const cuts = placed.get(filename);
    placed.delete(filename);
    const moved = pageMessages.flatMap((messages, i) => {
      const cut = cuts[i];
      const at = (line, column) => (line === 1 ? column + cut.column - cut.prefix.length : column);
      const offset = (n) => n - cut.prefix.length + cut.from;
      const shift = (fix) => ({ ...fix, range: fix.range.map(offset) });
      return messages.map((m) => ({
        ...m,
        line: m.line + cut.line - 1,
        column: at(m.line, m.column),
        ...(m.endLine === undefined ? {} : { endLine: m.endLine + cut.line - 1, endColumn: at(m.endLine, m.endColumn) }),
        ...(m.fix ? { fix: shift(m.fix) } : {}),
        ...(m.suggestions ? { suggestions: m.suggestions.map((s) => ({ ...s, fix: shift(s.fix) })) } : {}),
      }));
    });
    return [...nodeMessages, ...moved].sort((a, b) => a.line - b.line || a.column - b.column);
  },
};

module.exports = { processor, parse };
