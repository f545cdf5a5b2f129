// What the chat's agent cards read: the pending-ask revision and one denial hint per session.
import { createSignal } from "solid-js";
import type { PendingAsk } from "./decisions";

export interface DenialHint {
  requestId: string;
  host: string;
  reason: string;
  hintable: boolean;
}

const HINTABLE = ["agent_browser_disabled", "domain_not_allowed"];

export function isHintableReason(reason: string): boolean {
  return HINTABLE.includes(reason);
}

const [askRevision, setAskRevision] = createSignal(0);
const [hintRevision, setHintRevision] = createSignal(0);
const hints = new Map<string, DenialHint>();
let pendingLookup: (sessionId: string) => PendingAsk | undefined = () => undefined;

export const agentAskRevision = askRevision;

export function bumpAgentAskRevision(): void {
  setAskRevision((n) => n + 1);
}

/** The engine that owns the pending asks (set by the request handling). */
export function setPendingAskLookup(lookup: (sessionId: string) => PendingAsk | undefined): void {
  pendingLookup = lookup;
}

export function currentPendingAsk(sessionId: string): PendingAsk | undefined {
  askRevision();
  if (sessionId === "") return undefined;
  return pendingLookup(sessionId);
}

export function setDenialHint(sessionId: string, hint: DenialHint): void {
  hints.set(sessionId, hint);
  setHintRevision((n) => n + 1);
}

export function dismissDenialHint(sessionId: string): void {
  if (sessionId === "" || !hints.delete(sessionId)) return;
  setHintRevision((n) => n + 1);
}

export function currentDenialHint(sessionId: string): DenialHint | undefined {
  hintRevision();
  if (sessionId === "" || currentPendingAsk(sessionId)) return undefined;
  return hints.get(sessionId);
}

/** For tests: no hints, revisions at 0 (the pending-ask lookup stays). */
export function resetAgentAskState(): void {
  hints.clear();
  setAskRevision(0);
  setHintRevision(0);
}
