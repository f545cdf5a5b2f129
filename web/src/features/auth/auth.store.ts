// The signed-in user of the hub and the backend token, over the sign-in
// service chosen by the build.
import { createSignal } from "solid-js";
import { getApiBaseUrl, setKavoTokenSource } from "../../backend/api";
import { AUTH_PROVIDER, AUTH_PUBLISHABLE_KEY } from "../../config/buildSettings";
import { resetAlphaStatusForSignOut } from "./alphaStatus.store";
import { authVault } from "./authVault";
import { isPublishableKey, type AuthProvider, type ProviderUser } from "./provider";

export interface AuthUser {
  id: string;
  email: string;
  displayName: string | null;
  avatarUrl: string | null;
}

export const KAVO_JWT_TEMPLATE = "kavo";
export const CLERK_NOT_CONFIGURED = "clerk_not_configured";

const [loaded, setLoaded] = createSignal(false);
// Every change of the service sets the user again, so readers see a new value even for the same user.
const [user, setUser] = createSignal<AuthUser | null>(null, { equals: false });
const [error, setError] = createSignal<string | null>(null);

export const isLoaded = loaded;
export const currentUser = user;
export const authError = error;

/** The sign-in service of this build; null when it is not configured. */
export type ProviderFactory = () => Promise<AuthProvider | null>;

export const buildProvider: ProviderFactory = async () => {
  if (AUTH_PROVIDER === "test") {
    const { createTestProvider } = await import("./testProvider");
    return createTestProvider(getApiBaseUrl());
  }
  // The shipped placeholder is not a key of the service's form: same as no key.
  if (!isPublishableKey(AUTH_PUBLISHABLE_KEY.trim())) return null;
  const { createClerkProvider } = await import("./clerkProvider");
  return createClerkProvider(AUTH_PUBLISHABLE_KEY.trim());
};

/** What signing in and out touch beyond this module; each step's failure is ignored. */
export interface AuthLinks {
  /** Before a signed-in user is set; may wipe the local data and reload the page. */
  checkStateOwner(userId: string): unknown;
  teardownBackendSession(): unknown;
  stopClientStateSync(): unknown;
  resetKnowledgeSources(): unknown;
  clearAccountState(): unknown;
}

const noLinks: AuthLinks = {
  checkStateOwner: () => {},
  teardownBackendSession: () => {},
  stopClientStateSync: () => {},
  resetKnowledgeSources: () => {},
  clearAccountState: () => {},
};

let links: AuthLinks = noLinks;
let factory: ProviderFactory = buildProvider;
let provider: AuthProvider | null = null;
let initialising: Promise<void> | undefined;

export function linkAuth(next: Partial<AuthLinks>): void {
  links = { ...links, ...next };
}

/** Back to the state of a fresh page, with another provider factory (tests). */
export function resetAuth(nextFactory: ProviderFactory = buildProvider): void {
  factory = nextFactory;
  provider = null;
  initialising = undefined;
  links = noLinks;
  setLoaded(false);
  setUser(null);
  setError(null);
}

function toAuthUser(u: ProviderUser): AuthUser {
  return {
    id: u.id,
    email: u.primaryEmail ?? "",
    displayName: u.fullName || u.username || null,
    avatarUrl: u.imageUrl || null,
  };
}

async function step(run: () => unknown): Promise<void> {
  try {
    await run();
  } catch {
    // Each step stands on its own.
  }
}

/** Reads the service's user into `currentUser`, after the local data owner check. */
async function readUser(): Promise<void> {
  let next: AuthUser | null = null;
  try {
    const u = provider?.user() ?? null;
    next = u ? toAuthUser(u) : null;
  } catch {
    next = null;
  }
  if (next) {
    const id = next.id;
    await step(() => links.checkStateOwner(id));
  }
  setUser(next);
}

async function initialise(): Promise<void> {
  try {
    provider = await factory();
    if (!provider) {
      setError(CLERK_NOT_CONFIGURED);
      return;
    }
    await provider.load();
    await readUser();
    provider.addListener(() => void readUser());
  } catch (e) {
    provider = null;
    setError(e instanceof Error ? e.message : String(e));
  } finally {
    setLoaded(true);
  }
}

export function ensureAuthInitialised(): Promise<void> {
  initialising ??= initialise();
  return initialising;
}

/** The backend token; null when signed out; rejects when the service could not be asked. */
async function readKavoToken(): Promise<string | null> {
  await ensureAuthInitialised();
  return (await provider?.getToken(KAVO_JWT_TEMPLATE)) ?? null;
}

/** The backend token; null when signed out or on any error. */
export async function getKavoToken(): Promise<string | null> {
  try {
    return await readKavoToken();
  } catch {
    return null;
  }
}

setKavoTokenSource(readKavoToken);

/** Signs in with the one-time ticket of the desktop login; true once the user is set. */
export async function signInWithTicket(ticket: string): Promise<boolean> {
  await ensureAuthInitialised();
  if (!provider) return false;
  try {
    const attempt = await provider.signInWithTicket(ticket);
    if (!attempt || attempt.status !== "complete") return false;
    await provider.setActive(attempt.createdSessionId);
    await readUser();
    return true;
  } catch {
    return false;
  }
}

export async function signOut(): Promise<void> {
  await step(() => links.teardownBackendSession());
  await step(() => resetAlphaStatusForSignOut());
  await step(() => links.stopClientStateSync());
  await step(() => links.resetKnowledgeSources());
  await step(() => provider?.signOut());
  await step(() => links.clearAccountState());
  await step(() => authVault.clearSessionId());
  await step(() => authVault.clearPendingAuthState());
  await readUser();
}

export function useAuth() {
  void ensureAuthInitialised();
  return { isLoaded, currentUser, authError, getKavoToken, signOut };
}
