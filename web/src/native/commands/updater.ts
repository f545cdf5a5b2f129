// The shell's updater: a check for a newer published version, its download and
// install with progress, and the close of a found update. Answers of the wrong
// shape reject with the text of shellComponent.
import { listen } from "../bridge";
import { callComponent, runComponent, WRONG_SHAPE, type AnswerReader } from "../shellComponent";

/** The progress of a download as the updater reports it. */
export type UpdateDownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** A newer version the check found; `body` holds its release notes. */
export interface Update {
  readonly rid: number;
  readonly version: string;
  readonly currentVersion: string;
  readonly body: string | null;
  readonly date: string | null;
  /** Downloads, verifies and installs it, reporting progress; resolves once installed. */
  downloadAndInstall(onEvent?: (event: UpdateDownloadEvent) => void): Promise<void>;
  /** Forgets it on the native side. */
  close(): Promise<void>;
}

/** The event that carries download progress to the hub. */
export const UPDATE_PROGRESS_EVENT = "updater://download-progress";

interface Offer {
  rid: number;
  version: string;
  currentVersion: string;
  body: string | null;
  date: string | null;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isCount = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 0;
const textOrNull = (v: unknown): v is string | null => v === null || typeof v === "string";

const readNull: AnswerReader<null> = (a) => (a === null ? null : WRONG_SHAPE);

const readOffer: AnswerReader<Offer | null> = (a) => {
  if (a === null) return null;
  if (!isRecord(a) || !isCount(a.rid) || typeof a.version !== "string" || typeof a.currentVersion !== "string")
    return WRONG_SHAPE;
  if (!textOrNull(a.body) || !textOrNull(a.date)) return WRONG_SHAPE;
  return { rid: a.rid, version: a.version, currentVersion: a.currentVersion, body: a.body, date: a.date };
};

/** The progress step of `rid` in an event payload; undefined for another update's or a malformed one. */
export function readDownloadEvent(payload: unknown, rid: number): UpdateDownloadEvent | undefined {
  if (!isRecord(payload) || payload.rid !== rid) return undefined;
  const data = payload.data;
  switch (payload.event) {
    case "Started":
      if (!isRecord(data)) return undefined;
      if (data.contentLength === undefined) return { event: "Started", data: {} };
      return isCount(data.contentLength) ? { event: "Started", data: { contentLength: data.contentLength } } : undefined;
    case "Progress":
      return isRecord(data) && isCount(data.chunkLength)
        ? { event: "Progress", data: { chunkLength: data.chunkLength } }
        : undefined;
    case "Finished":
      return { event: "Finished" };
    default:
      return undefined;
  }
}

function handle(offer: Offer): Update {
  return {
    ...offer,
    async downloadAndInstall(onEvent) {
      const stop = await listen(UPDATE_PROGRESS_EVENT, (e) => {
        const step = readDownloadEvent(e.payload, offer.rid);
        if (step && onEvent) onEvent(step);
      });
      try {
        await callComponent("updater", "download_and_install", { rid: offer.rid }, readNull, "null");
      } finally {
        stop();
      }
    },
    close: () => runComponent("resources", "close", { rid: offer.rid }),
  };
}

/** Asks the updater for a newer version within `timeoutMs`; null when there is none. */
export async function checkUpdate(timeoutMs: number): Promise<Update | null> {
  const offer = await callComponent("updater", "check", { timeout: timeoutMs }, readOffer, "null or an update");
  return offer ? handle(offer) : null;
}
