// The addresses of the About box's links. They are build settings: the build writes them in
// (see vite.config.js), so changing one needs no change of the page.
/* global __MQ_ABOUT_LINKS__ */
export const LINKS = Object.freeze({ ...__MQ_ABOUT_LINKS__ });
