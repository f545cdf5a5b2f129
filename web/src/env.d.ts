/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly KAVO_FEATURE_CLIENT_STATE_SYNC: string;
  readonly KAVO_FEATURE_IGDB_PERSIST: string;
  readonly KAVO_BILLING_PAGE_URL: string;
  readonly KAVO_BACKEND_BASE_URL: string;
  readonly KAVO_WEB_LOGIN_URL: string;
  readonly KAVO_AUTH_PUBLISHABLE_KEY: string;
  readonly KAVO_VAULT_PASSWORD: string;
  readonly KAVO_MODEL_DOWNLOAD_BASE_URL: string;
  readonly KAVO_CATALOG_IMAGE_BASE_URL: string;
  readonly KAVO_AUTH_PROVIDER: string;
  readonly KAVO_BUILD_VERSION: string;
  readonly KAVO_BUILD_DATE: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
