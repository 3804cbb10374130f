// Media trees of real files for the end-to-end tests: each file's bytes hashed, so a test can tell
// exactly which files a batch moved and that no byte of any file changed.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

// Every file below `root` by its path relative to it, with the hash of its bytes; and the folders.
export function snapshotTree(root) {
  const files = new Map();
  const dirs = [];
  for (const e of fs.readdirSync(root, { withFileTypes: true, recursive: true })) {
    const rel = path.relative(root, path.join(e.parentPath ?? e.path, e.name));
    if (e.isDirectory()) dirs.push(rel);
    else files.set(rel, crypto.createHash('sha256').update(fs.readFileSync(path.join(root, rel))).digest('hex'));
  }
  return { files, dirs: dirs.sort() };
}

export const sorted = (map) => [...map].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));

// The tree `before` with the files of `moves` (relative source -> relative target) moved.
export function moved(before, moves) {
  const out = new Map(before);
  for (const [from, to] of moves) {
    assert.ok(out.has(from), `no file ${from} to move`);
    out.set(to, out.get(from));
    out.delete(from);
  }
  return out;
}

// Writes a file of its own bytes under `root` (folders made as needed); returns its path.
export function uniqueFile(root, rel) {
  const file = path.join(root, rel);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, `${rel}\n${crypto.randomBytes(16).toString('hex')}\n`);
  return file;
}
