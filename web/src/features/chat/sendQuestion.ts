// Sending a typed question: the turn's attachments as `turn.context`, then the text as
// `user.query.text`, under a fresh "hub-text-" press id. A failed send gives the
// draft and the attachments back, so nothing the user typed or attached is lost.
import { buildAttachmentContexts, captureTargetFor, type Attachment, type RunningCandidate } from "../attachments/attachment";
import type { CaptureTarget } from "../../native/commands/screen";
import type { BehaviorMode } from "../sessions/sessionRecord";
import { errorText } from "../../native/bridge";

export const ATTACHMENT_ONLY_TEXT = "Use the attached context.";
export const MAX_PENDING_ATTACHMENTS = 10;

export interface SendLinks {
  turnPhase(): string;
  cancelVoiceTurn(): Promise<void>;
  /** The last error and the capture message go. */
  clearErrors(): void;
  behaviorMode(): BehaviorMode;
  runningCandidate(): RunningCandidate | null | undefined;
  captureScreenshot(target: CaptureTarget): Promise<Attachment>;
  getDraft(key: string): string;
  setDraft(key: string, text: string): void;
  removeDraft(key: string): void;
  pending(): Attachment[];
  setPending(list: Attachment[]): void;
  /** The live turn belongs to the session, shows the question and starts its trace. */
  beginTurn(sessionId: string, text: string, questionTime: number): void;
  /** The turn's attachments and their trace rows. */
  setTurnAttachments(list: Attachment[]): void;
  sendSessionStart(): Promise<void>;
  sendControl(frame: Record<string, unknown>): Promise<void>;
  setLastError(text: string): void;
  newPressId(): string;
  now(): number;
}

export type SendOutcome = "nothing" | "sent" | "failed";

/** A version-4 UUID; from random bytes where the page has no `randomUUID`. */
function randomUuid(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function hubTextPressId(uuid: () => string = randomUuid): string {
  return `hub-text-${uuid()}`;
}

/** The pending list after `added`, keeping the newest ten. */
export function appendPending(current: readonly Attachment[], added: readonly Attachment[]): Attachment[] {
  return [...current, ...added].slice(-MAX_PENDING_ATTACHMENTS);
}

export async function sendTypedQuestion(sessionId: string, draftKey: string, links: SendLinks): Promise<SendOutcome> {
  const phase = links.turnPhase();
  if (phase !== "idle" && phase !== "error") await links.cancelVoiceTurn();
  links.clearErrors();

  const taken = links.pending();
  const draft = links.getDraft(draftKey);
  let attachments = [...taken];
  if (links.behaviorMode() === "Screenshot" && !attachments.some((a) => a.kind === "screenshot")) {
    const running = links.runningCandidate();
    try {
      const target = captureTargetFor({ kind: "auto" }, running);
      attachments = [...attachments, await links.captureScreenshot(target)];
    } catch (e) {
      links.setLastError(errorText(e));
    }
  }
  const trimmed = draft.trim();
  const text = trimmed !== "" ? trimmed : attachments.length > 0 ? ATTACHMENT_ONLY_TEXT : "";
  if (text === "") return "nothing";

  links.removeDraft(draftKey);
  links.setPending([]);
  const questionTime = links.now();
  links.beginTurn(sessionId, text, questionTime);

  const pressId = links.newPressId();
  try {
    await links.sendSessionStart();
    links.setTurnAttachments(attachments);
    if (attachments.length > 0) {
      await links.sendControl({
        type: "turn.context",
        press_id: pressId,
        ts: links.now(),
        contexts: buildAttachmentContexts(attachments, sessionId, pressId),
      });
    }
    await links.sendControl({ type: "user.query.text", text, press_id: pressId, ts: links.now(), client_start_ts: questionTime });
    return "sent";
  } catch (e) {
    links.setLastError(errorText(e));
    // What the user typed and attached comes back, unless a new draft was started meanwhile.
    if (links.getDraft(draftKey) === "") links.setDraft(draftKey, draft);
    links.setPending(appendPending(taken, links.pending()));
    return "failed";
  }
}
