// The sign-in service of test builds: tickets are redeemed at the fake
// backend's test endpoints, at the backend base URL. The active session is
// kept (in the vault) across page loads and starts, as the hosted service
// keeps its own, checked with the backend at the next load and dropped at
// sign-out or when the backend no longer knows it.
import { authVault } from "./authVault";
import type { AuthProvider, ProviderUser, TicketSignIn } from "./provider";

export type TestFetch = (input: string, init?: RequestInit) => Promise<Response>;

/** Where the active session is kept between loads. */
export interface TestSessionStore {
  read(): Promise<string | null>;
  write(text: string): Promise<void>;
  clear(): Promise<void>;
}

const vaultStore: TestSessionStore = {
  read: () => authVault.getTestProviderSession(),
  write: (text) => authVault.setTestProviderSession(text),
  clear: () => authVault.clearTestProviderSession(),
};

interface TestSession {
  id: string;
  token: string;
  user: ProviderUser;
}

function readSession(v: unknown): TestSession | undefined {
  if (typeof v !== "object" || v === null) return undefined;
  const r = v as Record<string, unknown>;
  const u = r.user as Record<string, unknown> | undefined;
  if (typeof r.session_id !== "string" || typeof r.token !== "string" || typeof u !== "object" || u === null) return undefined;
  if (typeof u.id !== "string") return undefined;
  const text = (x: unknown) => (typeof x === "string" ? x : null);
  return {
    id: r.session_id,
    token: r.token,
    user: { id: u.id, primaryEmail: text(u.email), fullName: text(u.full_name), username: text(u.username), imageUrl: text(u.image_url) },
  };
}

function keptSession(text: string | null): TestSession | undefined {
  if (text === null) return undefined;
  try {
    return readSession(JSON.parse(text));
  } catch {
    return undefined;
  }
}

function keptText(s: TestSession): string {
  const u = s.user;
  return JSON.stringify({
    session_id: s.id,
    token: s.token,
    user: { id: u.id, email: u.primaryEmail, full_name: u.fullName, username: u.username, image_url: u.imageUrl },
  });
}

export function createTestProvider(
  baseUrl: string,
  fetchImpl: TestFetch = (i, init) => globalThis.fetch(i, init),
  store: TestSessionStore = vaultStore,
): AuthProvider {
  const created = new Map<string, TestSession>();
  let active: TestSession | null = null;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const l of [...listeners]) l();
  };
  const post = (path: string, body: unknown) =>
    fetchImpl(baseUrl + path, {
      method: "POST",
      headers: { Accept: "application/json", "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });

  // The kept session, if the backend still knows its token. A backend that cannot be reached
  // leaves it in place: it is asked again at the next load.
  const restore = async () => {
    const kept = keptSession(await store.read().catch(() => null));
    if (!kept) return;
    let response: Response;
    try {
      response = await fetchImpl(baseUrl + "/test-auth/session", {
        headers: { Accept: "application/json", Authorization: `Bearer ${kept.token}` },
      });
    } catch {
      return;
    }
    const body = (await response.json().catch(() => null)) as Record<string, unknown> | null;
    const current = response.ok ? readSession({ ...body, token: kept.token }) : undefined;
    if (!current || current.id !== kept.id) {
      if (response.status === 401 || response.ok) await store.clear().catch(() => {});
      return;
    }
    created.set(current.id, current);
    active = current;
  };

  return {
    load: restore,
    user: () => active?.user ?? null,
    addListener: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getToken: async (template) => (active && template === "kavo" ? active.token : null),
    signInWithTicket: async (ticket): Promise<TicketSignIn | null> => {
      const response = await post("/test-auth/tickets", { ticket });
      const body = (await response.json().catch(() => null)) as Record<string, unknown> | null;
      const status = typeof body?.status === "string" ? body.status : "failed";
      const session = response.ok && status === "complete" ? readSession(body) : undefined;
      if (!session) return { status: status === "complete" ? "failed" : status, createdSessionId: null };
      created.set(session.id, session);
      return { status, createdSessionId: session.id };
    },
    setActive: async (sessionId) => {
      const session = sessionId === null ? null : created.get(sessionId);
      if (session === undefined) throw new Error(`unknown session ${sessionId}`);
      active = session;
      if (session) await store.write(keptText(session)).catch(() => {});
      else await store.clear().catch(() => {});
      changed();
    },
    signOut: async () => {
      const ending = active;
      active = null;
      await store.clear().catch(() => {});
      changed();
      if (ending) await post("/test-auth/sign-out", { session_id: ending.id }).catch(() => {});
    },
  };
}
