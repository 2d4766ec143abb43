import { defineConfig } from 'vite';

// The build output is packed into the executable; MQ_WEB_OUT lets each build folder keep its own copy.
export default defineConfig({
  base: '/',
  build: {
    outDir: process.env.MQ_WEB_OUT || 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.js'],
  },
});
