// Two small records of the sign-in kept in the shell's encrypted vault.
import { VAULT_PASSWORD } from "../../config/buildSettings";
import { appDataDir, join } from "../../native/path";
import { initializeVault, type VaultSnapshot, type VaultStore } from "../../native/vault";

export const VAULT_SNAPSHOT_FILE = "kavo-auth.stronghold";
export const VAULT_CLIENT = "kavo-auth";
const SESSION_ID = "session_id";
const PENDING_AUTH_STATE = "pending_auth_state";
const TEST_PROVIDER_SESSION = "test_provider_session";

interface OpenVault {
  snapshot: VaultSnapshot;
  store: VaultStore;
}

let opening: Promise<OpenVault> | undefined;
let password = VAULT_PASSWORD;

/** Opens the snapshot once per page; a failure stays the answer for the page's life. */
function openVault(): Promise<OpenVault> {
  opening ??= (async () => {
    const path = await join(await appDataDir(), VAULT_SNAPSHOT_FILE);
    const snapshot = await initializeVault(path, password);
    let store: VaultStore;
    try {
      store = await snapshot.loadClient(VAULT_CLIENT);
    } catch {
      store = await snapshot.createClient(VAULT_CLIENT);
    }
    return { snapshot, store };
  })();
  return opening;
}

/** Forgets the opened vault, as a new page does; `withPassword` replaces the build's password. */
export function resetAuthVault(withPassword: string = VAULT_PASSWORD): void {
  opening = undefined;
  password = withPassword;
}

async function get(key: string): Promise<string | null> {
  try {
    const { store } = await openVault();
    const bytes = await store.get(key);
    if (!bytes || bytes.length === 0) return null;
    const text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    return text === "" ? null : text;
  } catch {
    return null;
  }
}

async function set(key: string, text: string): Promise<void> {
  const { snapshot, store } = await openVault();
  await store.insert(key, new TextEncoder().encode(text));
  await snapshot.save();
}

async function clear(key: string): Promise<void> {
  try {
    const { snapshot, store } = await openVault();
    await store.remove(key);
    await snapshot.save();
  } catch {
    // Nothing of the record is kept in memory either.
  }
}

export const authVault = {
  getSessionId: () => get(SESSION_ID),
  setSessionId: (id: string) => set(SESSION_ID, id),
  clearSessionId: () => clear(SESSION_ID),
  getPendingAuthState: () => get(PENDING_AUTH_STATE),
  setPendingAuthState: (state: string) => set(PENDING_AUTH_STATE, state),
  clearPendingAuthState: () => clear(PENDING_AUTH_STATE),
  // The test builds' sign-in service keeps its session here, as the hosted one keeps its own.
  getTestProviderSession: () => get(TEST_PROVIDER_SESSION),
  setTestProviderSession: (text: string) => set(TEST_PROVIDER_SESSION, text),
  clearTestProviderSession: () => clear(TEST_PROVIDER_SESSION),
};
