// The hosted sign-in service's browser client, from the bundled package (never
// from a CDN: the build without remotely hosted code).
import type { Clerk } from "@clerk/clerk-js";
import type { AuthProvider } from "./provider";

let client: Clerk | undefined;
let loading: Promise<Clerk> | undefined;

/** Creates and loads the one client; concurrent and later calls share it. */
export function initClerk(publishableKey: string): Promise<Clerk> {
  loading ??= (async () => {
    const { Clerk: ClerkClass } = await import("@clerk/clerk-js/no-rhc");
    const instance = new ClerkClass(publishableKey);
    await instance.load({ telemetry: false });
    client = instance;
    return instance;
  })();
  return loading;
}

export function getClerk(): Clerk {
  if (!client) throw new Error("Clerk is not initialised — call initClerk() first");
  return client;
}

export function createClerkProvider(publishableKey: string): AuthProvider {
  const ready = () => (client && client.loaded ? client : undefined);
  return {
    load: async () => {
      await initClerk(publishableKey);
    },
    user: () => {
      const user = ready()?.user;
      if (!user) return null;
      return {
        id: user.id,
        primaryEmail: user.primaryEmailAddress?.emailAddress ?? null,
        fullName: user.fullName ?? null,
        username: user.username ?? null,
        imageUrl: user.imageUrl ?? null,
      };
    },
    addListener: (listener) => getClerk().addListener(() => listener()),
    getToken: async (template) => {
      const session = ready()?.session;
      if (!session) return null;
      return (await session.getToken({ template })) ?? null;
    },
    signInWithTicket: async (ticket) => {
      const signIn = ready()?.client?.signIn;
      if (!signIn) return null;
      const attempt = await signIn.create({ strategy: "ticket", ticket });
      return { status: attempt.status ?? "", createdSessionId: attempt.createdSessionId ?? null };
    },
    setActive: async (sessionId) => {
      await getClerk().setActive({ session: sessionId });
    },
    signOut: async () => {
      await getClerk().signOut();
    },
  };
}
