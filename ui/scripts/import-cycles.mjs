// Fails when the page's modules import each other in a circle, naming the modules of each circle.
// Reads every file of src/ once with the TypeScript parser (no type check, no program), so it
// costs about a second where ESLint's import/no-cycle, which walks the graph again from every
// file, cost most of the lint's time. Counts what that rule counted: imports and re-exports of
// the page's own modules; a type-only one (`import type`, or every name marked `type`) is erased
// from the script and joins no circle.
//   node scripts/import-cycles.mjs [folder]   (default: src)
import fs from 'node:fs';
import path from 'node:path';
import ts from 'typescript';

const root = path.resolve(process.argv[2] ?? 'src');
const EXTENSIONS = ['.ts', '.tsx'];

function sources(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) return sources(full);
    return EXTENSIONS.includes(path.extname(e.name)) ? [full] : [];
  });
}

// The file a relative specifier names, as the bundler resolves it; nothing for a package or a
// file that is no module of the page (a style sheet).
function resolve(from, specifier) {
  if (!specifier.startsWith('.')) return null;
  const base = path.resolve(path.dirname(from), specifier);
  const candidates = [base, ...EXTENSIONS.map((x) => base + x), ...EXTENSIONS.map((x) => path.join(base, 'index' + x))];
  return candidates.find((c) => EXTENSIONS.includes(path.extname(c)) && fs.existsSync(c)) ?? null;
}

function onlyTypes(node) {
  if (ts.isImportDeclaration(node)) {
    const clause = node.importClause;
    if (!clause) return false;
    if (clause.isTypeOnly) return true;
    const named = clause.namedBindings;
    return (
      !clause.name &&
      !!named &&
      ts.isNamedImports(named) &&
      named.elements.length > 0 &&
      named.elements.every((e) => e.isTypeOnly)
    );
  }
  if (node.isTypeOnly) return true;
  const clause = node.exportClause;
  return (
    !!clause && ts.isNamedExports(clause) && clause.elements.length > 0 && clause.elements.every((e) => e.isTypeOnly)
  );
}

function imports(file) {
  const text = fs.readFileSync(file, 'utf8');
  const kind = file.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const tree = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false, kind);
  const out = [];
  for (const node of tree.statements) {
    if (!ts.isImportDeclaration(node) && !ts.isExportDeclaration(node)) continue;
    if (!node.moduleSpecifier || !ts.isStringLiteral(node.moduleSpecifier) || onlyTypes(node)) continue;
    const target = resolve(file, node.moduleSpecifier.text);
    if (target) out.push(target);
  }
  return out;
}

const graph = new Map(sources(root).map((f) => [f, imports(f)]));

// Tarjan's strongly connected components: every component of more than one module, or a module
// that imports itself, is a circle.
let counter = 0;
const index = new Map();
const low = new Map();
const stack = [];
const onStack = new Set();
const circles = [];
function visit(v) {
  index.set(v, counter);
  low.set(v, counter);
  counter++;
  stack.push(v);
  onStack.add(v);
  for (const w of graph.get(v) ?? []) {
    if (!index.has(w)) {
      visit(w);
      low.set(v, Math.min(low.get(v), low.get(w)));
    } else if (onStack.has(w)) {
      low.set(v, Math.min(low.get(v), index.get(w)));
    }
  }
  if (low.get(v) !== index.get(v)) return;
  const component = [];
  let w;
  do {
    w = stack.pop();
    onStack.delete(w);
    component.push(w);
  } while (w !== v);
  if (component.length > 1 || (graph.get(v) ?? []).includes(v)) circles.push(component);
}
for (const v of graph.keys()) if (!index.has(v)) visit(v);

const name = (f) => path.relative(process.cwd(), f);
if (circles.length > 0) {
  for (const c of circles) console.error(`import cycle among: ${c.map(name).sort().join(', ')}`);
  process.exit(1);
}
console.log(`${graph.size} modules, no import cycle`);
