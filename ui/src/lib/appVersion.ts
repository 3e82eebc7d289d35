// The version of the program this page is built into.

declare const __QUORVEL_APP_VERSION__: string;

/** Passed in by the program's build (Vite's `define`), so it is written in one place only. */
export const APP_VERSION: string = __QUORVEL_APP_VERSION__;
