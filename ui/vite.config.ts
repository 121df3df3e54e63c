import { defineConfig } from 'vitest/config';

export default defineConfig({
  // Relative asset URLs: the same build is served over loopback HTTP and from the
  // native window's custom scheme.
  base: './',
  // JSX goes through Vite's own esbuild; no React plugin is needed.
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    rollupOptions: {
      onwarn(warning, warn) {
        // react-router ships "use client" markers for server-component bundlers; they mean nothing here.
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE') return;
        warn(warning);
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
  },
});
