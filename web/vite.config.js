import { defineConfig } from 'vite';

// The About box's four addresses are build settings; the CMake build passes its cache values in
// these variables. The fallbacks serve builds and tests run straight from this folder.
const aboutLinks = {
  SUPPORT: process.env.MQ_LINK_SUPPORT || 'https://www.marlowquint.com/support',
  PRIVACY: process.env.MQ_LINK_PRIVACY || 'https://www.marlowquint.com/privacy',
  TERMS: process.env.MQ_LINK_TERMS || 'https://www.marlowquint.com/terms',
  EULA: process.env.MQ_LINK_EULA || 'https://www.marlowquint.com/eula',
};

// The build output is packed into the executable; MQ_WEB_OUT lets each build folder keep its own copy.
export default defineConfig({
  base: '/',
  define: {
    __MQ_ABOUT_LINKS__: JSON.stringify(aboutLinks),
  },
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
    // A hang detector, not a speed check: the heavier list tests take seconds on a loaded machine.
    testTimeout: 30000,
  },
});
