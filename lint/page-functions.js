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
// - any other function marked with a comment that contains `@page` just before it (a function
//   that travels as text or is handed over from another file).
const path = require('node:path');

// Playwright's evaluating methods, and the WebKit driver's (tests/webkit/driver.js).
const PAGE_METHODS = new Set([
  'evaluate', 'evaluateHandle', 'evaluateAll', 'waitForFunction', 'addInitScript', '$eval', '$$eval',
  'script', 'waitFor',
]);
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

// The outermost page functions of a parsed file, each as { node, parent }.
function pageFunctions(program, text) {
  const functions = [];
  const named = new Map();  // name -> { node, parent } of the file's own functions
  const wanted = new Set();  // names handed to a page method
  const marked = new Set(program.comments.filter((c) => c.value.includes('@page')).map((c) => c.range[1]));
  // A marked function: the marking comment ends just before the function or the statement,
  // declaration or property that holds it (nothing but blanks between them).
  const isMarked = (start) => {
    const before = text.slice(0, start).trimEnd().length;
    return marked.has(before);
  };
  walk(program, (node, parent) => {
    if (FUNCTIONS.has(node.type)) {
      const holder = parent?.type === 'Property' || parent?.type === 'MethodDefinition' ? parent
        : parent?.type === 'VariableDeclarator' ? parent : null;
      const statement = holder?.type === 'VariableDeclarator' ? holder.parent : null;
      if (isMarked(node.range[0]) || (holder && isMarked(holder.range[0])) || (statement && isMarked(statement.range[0]))) {
        functions.push({ node, parent });
      }
      const name = node.type === 'FunctionDeclaration' ? node.id?.name
        : parent?.type === 'VariableDeclarator' && parent.id.type === 'Identifier' ? parent.id.name : null;
      if (name) named.set(name, { node, parent });
    }
    if (node.type === 'CallExpression' && node.callee.type === 'MemberExpression'
        && !node.callee.computed && PAGE_METHODS.has(node.callee.property.name)) {
      const [first] = node.arguments;
      if (!first) return;
      if (FUNCTIONS.has(first.type)) functions.push({ node: first, parent: node });
      else if (first.type === 'Identifier') wanted.add(first.name);
      else if (first.type === 'TemplateLiteral') {
        for (const e of first.expressions) if (e.type === 'Identifier') wanted.add(e.name);
      }
    }
  }, null);
  // The parent links are needed to find statements of marked declarations.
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
