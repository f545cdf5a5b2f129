// Deep links ("kavomate://…"): the ones the program was started with, and the
// ones that arrive while it runs.
import { hasNativeShell, listen, type Unlisten } from "./bridge";
import { callComponent, orNull, readStringList, WRONG_SHAPE, type AnswerReader } from "./shellComponent";

/** One deep-link URL as a text, for each link the running program receives. */
export const DEEP_LINK_EVENT = "kavo://deeplink";
/** The deep-link component's own event: the URLs of one delivery. */
export const NEW_URL_EVENT = "deep-link://new-url";

/** The deep links of the program's start, in argument order; null when there are none, or outside the shell. */
export async function getCurrent(): Promise<string[] | null> {
  if (!hasNativeShell()) return null;
  return callComponent("deep_link", "get_current", {}, orNull(readStringList), "a list of URLs or null");
}

/** Hears each deep link the running program receives (a second start, the desktop handing one over). */
export function onDeepLink(handler: (url: string) => void): Promise<Unlisten> {
  return listen(DEEP_LINK_EVENT, (e) => {
    if (typeof e.payload === "string") handler(e.payload);
  });
}

// The component sends the list itself or a JSON text holding it.
const readUrlList: AnswerReader<string[]> = (payload) => {
  if (typeof payload !== "string") return readStringList(payload);
  try {
    return readStringList(JSON.parse(payload));
  } catch {
    return WRONG_SHAPE;
  }
};

/** Hears the deep-link component's deliveries, each a list of URLs; a payload of another shape is dropped. */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<Unlisten> {
  return listen(NEW_URL_EVENT, (e) => {
    const urls = readUrlList(e.payload);
    if (urls !== WRONG_SHAPE) handler(urls);
  });
}
