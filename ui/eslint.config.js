// Lint rules for the web UI. Besides the usual TypeScript and hooks checks, two
// layout rules keep the code base in shape:
//  - a screen never imports another screen: what two screens share lives in
//    src/components or src/lib, so each screen can change on its own;
//  - only src/lib/ipc.ts talks to the back end (HTTP calls, the event stream, the
//    native window's bridge), so the answers are checked in one place.
import { readdirSync } from 'node:fs';
import path from 'node:path';
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import { defineConfig } from 'eslint/config';
import tseslint from 'typescript-eslint';

const screens = readdirSync(path.join(import.meta.dirname, 'src', 'screens'), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

const TRANSPORT_MESSAGE = 'Only src/lib/ipc.ts talks to the back end: call invoke() or listen() from lib/ipc.';

// The transport modules; lib/ipc.ts is their one client.
const transportImports = [{ regex: '(^|/)sse(\\.ts)?$', message: TRANSPORT_MESSAGE }];

/** The ways a page could reach the back end without lib/ipc.ts. */
const transportGlobals = ['fetch', 'EventSource', 'WebSocket', 'XMLHttpRequest'].map((name) => ({
  name,
  message: TRANSPORT_MESSAGE,
}));
const transportProperties = ['window', 'globalThis', 'self'].flatMap((object) =>
  ['fetch', 'EventSource', 'WebSocket', 'XMLHttpRequest', '__BRIMLOCK__'].map((property) => ({
    object,
    property,
    message: TRANSPORT_MESSAGE,
  })),
);

/** Folders below a screen's own folder that the rule still covers (src/screens/<a>/x/y/file.ts). */
const NESTING = 3;

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/**
 * One block per screen and folder depth: from src/screens/<a>/ at depth d, going up
 * d + 1 levels reaches src/screens/, so "../" repeated that often followed by any
 * name but <a> is another screen. A path naming a screens/ folder on the way (as in
 * "../../screens/<b>/x") is caught whatever the depth.
 */
function screenBoundaries(screen) {
  const own = escape(screen);
  return Array.from({ length: NESTING }, (_, depth) => ({
    files: [`src/screens/${screen}/${'*/'.repeat(depth)}*.{ts,tsx}`],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              regex: `^(\\.\\./){${depth + 1}}(?!${own}(/|$)|\\.)`,
              message: 'Screens do not import each other: move what they share to src/components or src/lib.',
            },
            {
              regex: `(^|/)screens/(?!${own}(/|$))`,
              message: 'Screens do not import each other: move what they share to src/components or src/lib.',
            },
            ...transportImports,
          ],
        },
      ],
    },
  }));
}

// The transport itself and its tests.
const TRANSPORT_FILES = ['src/lib/ipc.ts', 'src/lib/ipc.test.ts', 'src/lib/sse.ts'];

export default defineConfig([
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    extends: [reactHooks.configs.flat.recommended],
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    ignores: TRANSPORT_FILES,
    rules: {
      'no-restricted-imports': ['error', { patterns: transportImports }],
      'no-restricted-globals': ['error', ...transportGlobals],
      'no-restricted-properties': ['error', ...transportProperties],
    },
  },
  ...screens.flatMap(screenBoundaries),
]);
