// The sign-in service of test builds: tickets are redeemed at the fake
// backend's test endpoints, at the backend base URL. Nothing is kept across
// a page load.
import type { AuthProvider, ProviderUser, TicketSignIn } from "./provider";

export type TestFetch = (input: string, init?: RequestInit) => Promise<Response>;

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

export function createTestProvider(baseUrl: string, fetchImpl: TestFetch = (i, init) => globalThis.fetch(i, init)): AuthProvider {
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

  return {
    load: async () => {},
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
      changed();
    },
    signOut: async () => {
      const ending = active;
      active = null;
      changed();
      if (ending) await post("/test-auth/sign-out", { session_id: ending.id }).catch(() => {});
    },
  };
}
