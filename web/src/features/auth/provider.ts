// The hosted sign-in service as the auth module sees it. The production build
// talks to the service's browser client; test builds sign in against a local
// fake backend.

/** The signed-in user as the service describes it. */
export interface ProviderUser {
  id: string;
  primaryEmail: string | null;
  fullName: string | null;
  username: string | null;
  imageUrl: string | null;
}

/** The outcome of a ticket sign-in: its status and the session it created. */
export interface TicketSignIn {
  status: string;
  createdSessionId: string | null;
}

export interface AuthProvider {
  /** Loads the client; rejects when it cannot be loaded. */
  load(): Promise<void>;
  /** The current user; null when signed out or not loaded. */
  user(): ProviderUser | null;
  /** Calls back on every change of the service's state; answers the stop function. */
  addListener(listener: () => void): () => void;
  /** The active session's token for a JWT template; null without a session. */
  getToken(template: string): Promise<string | null>;
  /** Null when no sign-in resource is available. */
  signInWithTicket(ticket: string): Promise<TicketSignIn | null>;
  setActive(sessionId: string | null): Promise<void>;
  signOut(): Promise<void>;
}

/** The service's key form: its prefix, then base64 of the frontend host followed by "$". */
export function isPublishableKey(key: string): boolean {
  const m = /^pk_(?:test|live)_([A-Za-z0-9+/]+={0,2})$/.exec(key);
  if (!m) return false;
  let decoded: string;
  try {
    decoded = atob(m[1]!);
  } catch {
    return false;
  }
  if (!decoded.endsWith("$")) return false;
  const host = decoded.slice(0, -1);
  return host.includes(".") && !host.includes("$") && /^[A-Za-z0-9.-]+$/.test(host);
}
