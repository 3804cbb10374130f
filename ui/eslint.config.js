// The page's lint: the hooks rules, and the layering of src/ (the framework-free layers never reach
// up into the screens or their state). Import cycles are refused by scripts/import-cycles.mjs, which
// `npm run lint` runs after ESLint: the import plugin's no-cycle rule took two thirds of the lint's
// time for the same answer.
import importPlugin from 'eslint-plugin-import';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

// Folders that hold logic without the page around them: they import each other, ipc/ and types/,
// never the stores or the screens.
const LOWER = ['./src/ipc', './src/naming', './src/proposals', './src/types'];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: ['src/**/*.{ts,tsx}', 'vite.config.ts'],
    languageOptions: {
      parser: tseslint.parser,
      parserOptions: { ecmaVersion: 'latest', sourceType: 'module', ecmaFeatures: { jsx: true } },
    },
    plugins: { 'react-hooks': reactHooks, import: importPlugin },
    settings: {
      'import/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } },
    },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    // Tests may build their cases from any layer (the shared case tables run through the whole
    // path); the code they test may not.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.{ts,tsx}'],
    rules: {
      'import/no-restricted-paths': [
        'error',
        {
          zones: LOWER.map((target) => ({
            target,
            from: ['./src/state', './src/screens', './src/components', './src/app.tsx', './src/main.tsx'],
            message: 'ipc/, naming/, proposals/ and types/ lie below the stores and the screens.',
          })),
        },
      ],
    },
  },
);
