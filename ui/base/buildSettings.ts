// Values fixed when the interface is built (see vite.config.ts).
declare const __STUDIO_VERSION__: string
declare const __STUDIO_REPOSITORY_CLONE_URL__: string
declare const __STUDIO_UV_INSTALLER_HOST__: string

/** The application's version, the host's own (CMake's project() version). */
export const APP_VERSION: string = __STUDIO_VERSION__
/** Clone address of the algorithm repository; no built-in value. */
export const REPOSITORY_CLONE_URL: string = __STUDIO_REPOSITORY_CLONE_URL__
/** Host of the uv installer addresses. */
export const UV_INSTALLER_HOST: string = __STUDIO_UV_INSTALLER_HOST__
