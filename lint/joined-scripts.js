'use strict';
// The page's scripts are served joined: ui/shared/*.js and ui/app/*.js become app.js, one strict
// classic script whose top-level names every part shares; ui/shared/*.js and ui/bridge/*.js become
// desktop-bridge.js, one closure. A part read on its own would use names it never declares and
// declare names only other parts use, so each part is linted inside the script it is served in,
// joined exactly as the build joins it (the join_sources lines of CMakeLists.txt, the wrapping of
// cmake/concat.cmake), and only the findings that fall on the part's own lines are kept, moved
// back to those lines. A name misspelled, unused or declared twice across parts is found this way,
// with nothing to keep in step by hand. A part of both scripts (ui/shared/) is linted in both.
const fs = require('node:fs');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..');
const UI = path.join(ROOT, 'ui');

// { name, wrap, parts } for each joined script, in the order the build names its parts.
function joinedScripts() {
  const cmake = fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8');
  const scripts = [];
  for (const [, name, wrap, parts] of cmake.matchAll(/^join_sources\((\S+\.js) SCRIPT (strict|closure) PARTS ([^)]+)\)/gm)) {
    scripts.push({ name, wrap, parts: parts.trim().split(/\s+/) });
  }
  if (!scripts.length) throw new Error('CMakeLists.txt names no joined scripts (join_sources … SCRIPT … PARTS …)');
  return scripts;
}

// The files of one `dir/*.js` pattern, in the build's (byte) order.
function partFiles(pattern) {
  const match = /^([\w-]+)\/\*\.js$/.exec(pattern);
  if (!match) throw new Error(`unexpected pattern in join_sources: ${pattern}`);
  const dir = path.join(UI, match[1]);
  return fs.readdirSync(dir).filter((f) => f.endsWith('.js')).sort().map((f) => path.join(dir, f));
}

const HEAD = { strict: "'use strict';\n", closure: "(() => {\n'use strict';\n" };
const TAIL = { strict: '', closure: '})();\n' };

// The joined text of `script`, with `own` in place of the disk's text of `file`; where that file
// begins in it, and the first line of every part.
function join(script, file, own) {
  let text = HEAD[script.wrap];
  let start = null;
  const lines = [];
  for (const part of script.parts.flatMap(partFiles)) {
    let body = part === file ? own : fs.readFileSync(part, 'utf8');
    const line = text.split('\n').length;
    lines.push({ part, line });
    if (part === file) start = { offset: text.length, line };
    if (!body.endsWith('\n')) body += '\n';
    text += body;
  }
  return { text: text + TAIL[script.wrap], start, lines };
}

// "line 2062 column 10" of the joined text, as the part and line that it is.
function sourceLine(lines, line, column) {
  const at = lines.findLast((l) => l.line <= line);
  if (!at) return `line ${line} column ${column}`;
  return `${path.relative(ROOT, at.part)}:${line - at.line + 1}:${column}`;
}

// The top-level names of the served app.js: what code run inside the page may use by name.
function pageNames(parse) {
  const app = joinedScripts().find((s) => s.name === 'app.js');
  const program = parse(join(app, null, '').text);
  const names = new Set();
  const collect = (pattern) => {
    if (!pattern) return;
    if (pattern.type === 'Identifier') names.add(pattern.name);
    else if (pattern.type === 'ObjectPattern') pattern.properties.forEach((p) => collect(p.value ?? p.argument));
    else if (pattern.type === 'ArrayPattern') pattern.elements.forEach(collect);
    else if (pattern.type === 'RestElement') collect(pattern.argument);
    else if (pattern.type === 'AssignmentPattern') collect(pattern.left);
  };
  for (const node of program.body) {
    if (node.type === 'VariableDeclaration') node.declarations.forEach((d) => collect(d.id));
    else if (node.id) collect(node.id);
  }
  return [...names];
}

// Where each linted part sits in the scripts it was joined into, kept from preprocess to
// postprocess (ESLint calls the two in turn for one file).
const placed = new Map();

const processor = {
  meta: { name: 'joined-scripts' },
  supportsAutofix: true,
  preprocess(text, filename) {
    const file = path.resolve(filename);
    const blocks = [];
    const places = [];
    for (const script of joinedScripts()) {
      const { text: joined, start, lines } = join(script, file, text);
      if (!start) continue;
      places.push({ ...start, length: text.length, lines: text.split('\n').length, script: script.name, parts: lines });
      blocks.push({ text: joined, filename: script.name });
    }
    placed.set(filename, places);
    // A file under ui/ that no script takes in is linted as it stands.
    return blocks.length ? blocks : [text];
  },
  postprocess(messageLists, filename) {
    const places = placed.get(filename);
    placed.delete(filename);
    if (!places.length) return messageLists[0];
    const seen = new Set();
    const kept = [];
    messageLists.forEach((messages, i) => {
      const at = places[i];
      for (const m of messages) {
        const line = m.line - at.line + 1;
        if (line < 1 || line > at.lines) {
          // A part that does not parse stops the whole script: say so here too, or this part
          // would pass unlinted.
          if (m.fatal) kept.push({ ...m, line: 1, column: 1, endLine: undefined, endColumn: undefined, message: `${at.script} as joined cannot be read (line ${m.line}): ${m.message}` });
          continue;
        }
        const message = m.message.replace(/\bline (\d+) column (\d+)/g, (_, l, c) => sourceLine(at.parts, Number(l), c));
        const moved = { ...m, message, line, endLine: m.endLine === undefined ? undefined : m.endLine - at.line + 1 };
        const inside = (fix) => fix && fix.range[0] >= at.offset && fix.range[1] <= at.offset + at.length;
        const shift = (fix) => ({ ...fix, range: [fix.range[0] - at.offset, fix.range[1] - at.offset] });
        if (m.fix) {
          if (inside(m.fix)) moved.fix = shift(m.fix);
          else delete moved.fix;
        }
        if (m.suggestions) moved.suggestions = m.suggestions.filter((s) => inside(s.fix)).map((s) => ({ ...s, fix: shift(s.fix) }));
        // A part of both scripts is found at fault once for the same thing.
        const key = `${moved.line}:${moved.column}:${m.ruleId}:${m.message}`;
        if (seen.has(key)) continue;
        seen.add(key);
        kept.push(moved);
      }
    });
    return kept;
  },
};

module.exports = { processor, pageNames, ROOT };
