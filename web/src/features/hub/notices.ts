// The hub's notice queue: each posted notice stays 5000 ms.
import { createSignal } from "solid-js";
import type { TranslationKey } from "../../i18n/en";
import type { TranslateValues } from "../../i18n/translate";

export type NoticeTone = "info" | "success" | "warn";
export type NoticeKey = TranslationKey | { text: string; tone: NoticeTone };

export interface HubNotice {
  id: number;
  key: NoticeKey;
  vars?: TranslateValues;
}

export const NOTICE_LIFETIME_MS = 5000;

const [notices, setNotices] = createSignal<readonly HubNotice[]>([]);
let nextId = 0;

export const hubNotices = notices;

export function postNotice(key: NoticeKey, vars?: TranslateValues): number {
  const id = nextId++;
  setNotices((list) => [...list, vars === undefined ? { id, key } : { id, key, vars }]);
  setTimeout(() => dismissNotice(id), NOTICE_LIFETIME_MS);
  return id;
}

export function dismissNotice(id: number): void {
  setNotices((list) => list.filter((n) => n.id !== id));
}

export function noticeTone(notice: HubNotice): NoticeTone {
  return typeof notice.key === "object" ? notice.key.tone : "info";
}
