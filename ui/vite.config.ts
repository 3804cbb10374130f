/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';

// The shell serves exactly one script and one style sheet from its embedded table, so the build
// must not split code or inline assets into extra files.
export default defineConfig({
  plugins: [preact()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    setupFiles: ['src/testing/setup.ts'],
    // A hang detector, not a speed limit: the slowest test takes about a second and a half at rest
    // and several times that on a loaded machine, far under this; the whole run has CTest's 300 s.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
