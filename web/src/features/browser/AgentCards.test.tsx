import { cleanup, fireEvent, render, screen } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AgentAskCard, AgentDenialCard, SessionAgentCards } from "./AgentCards";
import { bumpAgentAskRevision, currentDenialHint, resetAgentAskState, setDenialHint, setPendingAskLookup } from "./agentAsk.store";
import { parseOpenRequest, type PendingAsk } from "./decisions";
import { browserPermissionReasonKey, browserPermissionReasonText, browserReasonText, permissionDecisionText, fallbackReasonText } from "./reasonTexts";

function ask(extra: Record<string, unknown> = {}, port: string | null = null): PendingAsk {
  const request = parseOpenRequest({
    type: "browser.open_request",
    request_id: "r1",
    session_id: "s1",
    url: "https://wiki.example.org/boss",
    ts: 1,
    expires_at: 2,
    protocol_version: 1,
    ...extra,
  })!;
  return { request, url: "https://wiki.example.org/boss", host: "wiki.example.org", port, createdAt: 1 };
}

beforeEach(() => resetAgentAskState());
afterEach(() => {
  cleanup();
  setPendingAskLookup(() => undefined);
});

describe("reason texts", () => {
  it.each([
    ["manual_approval_required", "Approval required"],
    ["private_host", "Private or local address"],
    ["empty", "Empty address"],
    ["unanswered", "Left unanswered"],
    ["pane_unavailable", "Browser panel unavailable"],
    ["duplicate_request", "Permission checked"],
    ["toString", "Permission checked"],
  ])("%s → %s", (code, text) => expect(browserPermissionReasonText(code)).toBe(text));

  it("the panel's table adds the user actions and the clipboard; unknown codes are spelled out", () => {
    expect(browserPermissionReasonKey("user_initiated")).toBeUndefined();
    expect(browserReasonText("user_initiated")).toBe("Your action");
    expect(browserReasonText("explicit_user_action")).toBe("Your action");
    expect(browserReasonText("clipboard_unavailable")).toBe("Clipboard unavailable");
    expect(permissionDecisionText("some_new_reason")).toBe("some new reason");
    expect(permissionDecisionText(null)).toBe("Permission checked");
    expect(fallbackReasonText("Inline browser failed: x")).toBe("Inline browser failed: x");
    expect(fallbackReasonText("private_host")).toBe("Private or local address");
    expect(fallbackReasonText(3)).toBe("");
  });
});

describe("AgentAskCard", () => {
  it("shows the host with its port, the title and the reason, and answers three ways", () => {
    const answers: string[] = [];
    render(() => (
      <AgentAskCard
        ask={ask({ title: "Boss guide", reason: "It covers phase two" }, "8443")}
        onApprove={() => answers.push("approve")}
        onReject={() => answers.push("cancel")}
        onTrustDomain={() => answers.push("trust")}
      />
    ));
    expect(screen.getByText("Kavo wants to open a page")).toBeTruthy();
    expect(screen.getByText("wiki.example.org:8443").getAttribute("title")).toBe("https://wiki.example.org/boss");
    expect(screen.getByText("Boss guide")).toBeTruthy();
    expect(screen.getByText("Why: It covers phase two")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    fireEvent.click(screen.getByRole("button", { name: "Do not open" }));
    fireEvent.click(screen.getByRole("button", { name: "Always open automatically" }));
    expect(answers).toEqual(["approve", "cancel", "trust"]);
  });

  it("without a title and a reason shows neither line", () => {
    const { container } = render(() => <AgentAskCard ask={ask()} onApprove={() => {}} onReject={() => {}} />);
    expect(container.querySelector(".kavo-agent-card__title")).toBeNull();
    expect(container.querySelector(".kavo-agent-card__reason")).toBeNull();
    expect(screen.queryByRole("button", { name: "Always open automatically" })).toBeNull();
    expect(screen.getByText("wiki.example.org")).toBeTruthy();
  });
});

describe("AgentDenialCard and the session's cards", () => {
  it.each([
    ["domain_not_allowed", true],
    ["request_expired", false],
  ])("%s: settings hint %s", (reason, hintable) => {
    render(() => <AgentDenialCard hint={{ requestId: "r", host: "a.example.org", reason, hintable }} onDismiss={() => {}} />);
    expect(screen.getByText(/Kavo could not open/).textContent).toContain("a.example.org");
    expect(screen.queryByText(/Agent browsing is limited by your settings/) !== null).toBe(hintable);
  });

  it("the ask card wins over a stored hint, which shows once the ask is answered, and can be dismissed", async () => {
    let pending: PendingAsk | undefined = ask();
    setPendingAskLookup((id) => (id === "s1" ? pending : undefined));
    setDenialHint("s1", { requestId: "old", host: "b.example.org", reason: "agent_browser_disabled", hintable: true });
    const { container } = render(() => <SessionAgentCards sessionId="s1" />);
    expect(container.querySelector("[data-agent-ask]")).not.toBeNull();
    expect(container.querySelector("[data-agent-denial]")).toBeNull();
    pending = undefined;
    bumpAgentAskRevision();
    expect(container.querySelector("[data-agent-denial='old']")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss this notice" }));
    expect(container.querySelector("[data-agent-denial]")).toBeNull();
    expect(currentDenialHint("s1")).toBeUndefined();
  });
});
