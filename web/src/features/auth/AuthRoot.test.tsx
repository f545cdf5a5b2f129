import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { startFakeBackend, type FakeBackend } from "../../../test-backend/server.mjs";
import { getApiBaseUrl } from "../../backend/api";
import { FakeShell } from "../../native/fakeShell";
import { resetAlphaStatusForSignOut, setAlphaStatusFetch } from "./alphaStatus.store";
import { resetAuth } from "./auth.store";
import { AuthRoot } from "./AuthRoot";
import { resetAuthVault } from "./authVault";
import { resetHandshake } from "./handshake";
import { createTestProvider } from "./testProvider";

let backend: FakeBackend;
let fake: FakeShell;
let decided: ReturnType<typeof vi.fn<() => void>>;

beforeAll(async () => {
  backend = await startFakeBackend();
});
afterAll(() => backend.close());

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
  vi.spyOn(console, "log").mockImplementation(() => {});
  fake = new FakeShell();
  fake.install("main");
  backend.state.tickets.set("ticket-ok", "user_test_1");
  backend.requests.length = 0;
  const user = backend.state.users.get("user_test_1")!;
  user.email = "player@kavomate.test";
  user.alpha = { status: 200, body: { has_access: true, reason: "accepted" } };
  resetAuthVault("test-vault-password");
  resetHandshake();
  resetAlphaStatusForSignOut();
  setAlphaStatusFetch((url, init) => fetch(url.replace(getApiBaseUrl(), backend.url), init));
  resetAuth(async () => createTestProvider(backend.url));
  decided = vi.fn<() => void>();
});
afterEach(() => {
  cleanup();
  fake.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function mount() {
  render(() => (
    <AuthRoot onGateDecided={decided}>
      <div data-testid="hub">hub</div>
    </AuthRoot>
  ));
}

const alphaChecks = () => backend.requests.filter((r) => r.path === "/api/me/alpha-status").length;

/** Presses the main button and answers the state the browser was sent. */
async function continueInBrowser(): Promise<string> {
  const before = fake.opener.opened.length;
  fireEvent.click(await screen.findByRole("button", { name: "Continue in browser" }));
  await vi.waitFor(() => expect(fake.opener.opened.length).toBe(before + 1));
  return new URL(fake.opener.opened.at(-1)!).searchParams.get("state")!;
}

async function signIn(): Promise<void> {
  const state = await continueInBrowser();
  await fake.deepLinks.deliver(`kavomate://auth/callback?ticket=ticket-ok&state=${state}`);
}

describe("AuthRoot", () => {
  it("without a configured service: the sign-in screen with the setup error, and the gate is decided", async () => {
    resetAuth(async () => null);
    mount();
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(await screen.findByText("Auth setup error: clerk_not_configured")).toBeTruthy();
    expect(screen.getByText("Kavo Mate")).toBeTruthy();
    expect(screen.getByText("Sign in to continue")).toBeTruthy();
    expect(
      screen.getByText("Sign-in opens in your default browser. Come back here once it says you can return to the app."),
    ).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
    expect(decided).toHaveBeenCalled();
  });

  it("waits for the browser, refuses a wrong state, then signs in and shows the hub", async () => {
    mount();
    await continueInBrowser();
    const cta = screen.getByRole("button", { name: "Waiting for browser sign-in…" }) as HTMLButtonElement;
    expect(cta.disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
    await fake.deepLinks.deliver(`kavomate://auth/callback?ticket=ticket-ok&state=${"0".repeat(64)}`);
    expect(await screen.findByText("Auth verification failed — try again.")).toBeTruthy();
    expect(screen.queryByTestId("hub")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await vi.waitFor(() => expect(fake.opener.opened).toHaveLength(2));
    const state = new URL(fake.opener.opened[1]!).searchParams.get("state")!;
    await fake.deepLinks.deliver(`kavomate://auth/callback?ticket=ticket-ok&state=${state}`);
    expect(await screen.findByTestId("hub")).toBeTruthy();
    expect(alphaChecks()).toBe(1);
  });

  it("a link the screen was not waiting for asks to start over", async () => {
    mount();
    await screen.findByRole("button", { name: "Continue in browser" });
    await vi.waitFor(() => expect(fake.listenerCount("main", "kavo://deeplink")).toBe(1));
    await fake.deepLinks.deliver("kavomate://auth/callback?ticket=t&state=s");
    expect(await screen.findByText("Got a sign-in link this app wasn't waiting for — press Retry to start over.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
  });

  it("a browser that cannot be opened shows why", async () => {
    fake.handle("plugin:opener|open_url", () => {
      throw "no handler for https";
    });
    mount();
    fireEvent.click(await screen.findByRole("button", { name: "Continue in browser" }));
    expect(await screen.findByText("Could not open the browser: no handler for https")).toBeTruthy();
    await vi.waitFor(() => expect(fake.vault.hasFile("/home/player/.local/share/com.kavomate.shell/kavo-auth.stronghold")).toBe(true));
  });

  it("signs in from the link the program was started with", async () => {
    mount();
    const state = await continueInBrowser();
    cleanup();
    fake.deepLinks.startLinks = [`kavomate://auth/callback?ticket=ticket-ok&state=${state}`];
    mount();
    expect(await screen.findByTestId("hub")).toBeTruthy();
  });

  it("a user without access and without an e-mail sees the waitlist; Check again asks at once", async () => {
    const user = backend.state.users.get("user_test_1")!;
    user.email = null;
    user.alpha = { status: 200, body: { has_access: false, reason: "something_new" } };
    mount();
    await signIn();
    expect(await screen.findByText("You're on the list")).toBeTruthy();
    expect(screen.getByText("Signed in as your account.")).toBeTruthy();
    const calls = decided.mock.calls.length;
    expect(calls).toBeGreaterThan(0);
    user.alpha = { status: 200, body: { has_access: false, reason: "invite_expired" } };
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    expect(await screen.findByText("Your invite expired")).toBeTruthy();
    expect(alphaChecks()).toBe(2);
    user.alpha = { status: 200, body: { has_access: true } };
    fireEvent.click(screen.getByRole("button", { name: "Check again" }));
    expect(await screen.findByTestId("hub")).toBeTruthy();
  });

  it("a failed first check shows the error screen; Try again recovers; Sign out returns to sign-in", async () => {
    const user = backend.state.users.get("user_test_1")!;
    user.alpha = { status: 500, body: "boom" };
    mount();
    await signIn();
    expect(await screen.findByText("Could not check your access — network or server hiccup.")).toBeTruthy();
    user.alpha = { status: 200, body: { has_access: false, reason: "invite_revoked" } };
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByText("Access paused")).toBeTruthy();
    expect(screen.getByText("Signed in as player@kavomate.test.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(await screen.findByRole("button", { name: "Continue in browser" })).toBeTruthy();
    expect(screen.queryByText("Access paused")).toBeNull();
  });

  it("re-checks every 60 s while a verdict stands; a failed re-check keeps the hub open", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    mount();
    await signIn();
    expect(await screen.findByTestId("hub")).toBeTruthy();
    expect(alphaChecks()).toBe(1);
    backend.state.users.get("user_test_1")!.alpha = { status: 500, body: "down" };
    vi.advanceTimersByTime(59_999);
    expect(alphaChecks()).toBe(1);
    vi.advanceTimersByTime(1);
    await vi.waitFor(() => expect(alphaChecks()).toBe(2));
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("[alpha-status] background recheck failed — keeping last verdict"));
    expect(screen.getByTestId("hub")).toBeTruthy();
  });
});
