// Loads page modules (TypeScript) into a Node benchmark: esbuild from ui/node_modules bundles
// the given exports in memory.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui');

/** `source` is module text resolved from ui/, e.g. "export { render } from './src/naming/template';". */
export async function loadUi(source) {
  const esbuild = createRequire(path.join(ui, 'package.json'))('esbuild');
  const bundle = await esbuild.build({
    stdin: { contents: source, resolveDir: ui, loader: 'ts' },
    bundle: true,
    format: 'esm',
    platform: 'node',
    write: false,
  });
  return import('data:text/javascript;base64,' + Buffer.from(bundle.outputFiles[0].text).toString('base64'));
}
