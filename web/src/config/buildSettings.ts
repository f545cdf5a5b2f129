// Settings fixed when the page is built (see vite.config.ts and buildSettingsFile.ts).
import type { AuthProvider } from "./buildSettingsFile";

export type { AuthProvider };

/** A flag is on when its text, trimmed and lower-cased, is "1" or "true". */
export function isFlagOn(text: string | null | undefined): boolean {
  if (typeof text !== "string") return false;
  const t = text.trim().toLowerCase();
  return t === "1" || t === "true";
}

/** The build checks the name; anything else here means the hosted service, never the test one. */
export function authProviderOf(text: string | null | undefined): AuthProvider {
  return text === "test" ? "test" : "hosted";
}

const env = import.meta.env;

export const FEATURE_CLIENT_STATE_SYNC: boolean = isFlagOn(env.KAVO_FEATURE_CLIENT_STATE_SYNC);
export const FEATURE_IGDB_PERSIST: boolean = isFlagOn(env.KAVO_FEATURE_IGDB_PERSIST);
export const BILLING_PAGE_URL: string = env.KAVO_BILLING_PAGE_URL ?? "";
export const BACKEND_BASE_URL: string = env.KAVO_BACKEND_BASE_URL ?? "";
export const WEB_LOGIN_URL: string = env.KAVO_WEB_LOGIN_URL ?? "";
export const AUTH_PUBLISHABLE_KEY: string = env.KAVO_AUTH_PUBLISHABLE_KEY ?? "";
export const VAULT_PASSWORD: string = env.KAVO_VAULT_PASSWORD ?? "";
/** Speech-model downloads fetch "<base>/<file name>". */
export const MODEL_DOWNLOAD_BASE_URL: string = env.KAVO_MODEL_DOWNLOAD_BASE_URL ?? "";
/** The game catalogue's image host: cover art is fetched from "<base>/igdb/image/upload/...". */
export const CATALOG_IMAGE_BASE_URL: string = env.KAVO_CATALOG_IMAGE_BASE_URL ?? "";
export const AUTH_PROVIDER: AuthProvider = authProviderOf(env.KAVO_AUTH_PROVIDER);
