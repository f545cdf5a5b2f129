// The shell's encrypted vault: a snapshot file in the app data folder, opened
// with a password, holding named clients, each a store of key -> bytes records.
// Changes reach the file only with save(). Outside the shell every call rejects
// with the bridge's "native shell unavailable" text.
import { callComponent, orNull, readBytes, runComponent } from "./shellComponent";

/** The records of one client. */
export interface VaultStore {
  readonly client: string;
  /** The record's bytes; null when the key has none. */
  get(key: string): Promise<Uint8Array | null>;
  /** Writes the record (kept in memory until the snapshot is saved). */
  insert(key: string, value: Uint8Array): Promise<void>;
  /** Removes the record and answers what it held; null when there was none. */
  remove(key: string): Promise<Uint8Array | null>;
}

/** An opened snapshot. */
export interface VaultSnapshot {
  readonly path: string;
  /** The client's store; rejects when the snapshot has no such client. */
  loadClient(client: string): Promise<VaultStore>;
  /** The client's store, made when missing (an existing client keeps its records). */
  createClient(client: string): Promise<VaultStore>;
  /** Seals the snapshot and writes it to its file. */
  save(): Promise<void>;
}

const RECORD = "record bytes (whole numbers 0..255) or null";

function store(snapshotPath: string, client: string): VaultStore {
  const args = (key: string) => ({ snapshotPath, client, key });
  return {
    client,
    get: (key) => callComponent("vault", "get_store_record", args(key), orNull(readBytes), RECORD),
    insert: (key, value) => runComponent("vault", "save_store_record", { ...args(key), value: Array.from(value) }),
    remove: (key) => callComponent("vault", "remove_store_record", args(key), orNull(readBytes), RECORD),
  };
}

/**
 * Opens the snapshot at an absolute path inside the app data folder with the
 * password (a missing file opens empty). Rejects with the shell's text for a
 * wrong password, a damaged file or a path outside that folder.
 */
export async function initializeVault(snapshotPath: string, password: string): Promise<VaultSnapshot> {
  await runComponent("vault", "initialize", { snapshotPath, password });
  return {
    path: snapshotPath,
    loadClient: async (client) => {
      await runComponent("vault", "load_client", { snapshotPath, client });
      return store(snapshotPath, client);
    },
    createClient: async (client) => {
      await runComponent("vault", "create_client", { snapshotPath, client });
      return store(snapshotPath, client);
    },
    save: () => runComponent("vault", "save", { snapshotPath }),
  };
}
