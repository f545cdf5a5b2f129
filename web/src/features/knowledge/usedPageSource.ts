// The browser's "add this page to my sources" action and its saved test, for the
// active session's game.
import type { TranslateValues } from "../../i18n/translate";
import { postNotice } from "../hub/notices";
import { activeSession } from "../sessions/sessions.store";
import {
  isHttpsUrl,
  isSourceSaved,
  sourceAddErrorKey,
  sourceAddErrorText,
  sourceAddReasonText,
  sourceTitleForSave,
  sourceUrlSet,
  type SourceAddFailure,
} from "./sourceRows";
import { addUserSourceOptimistic, ensureUserSourcesLoaded, userSourcesForGame, type AddSourceRequest } from "./userSources.store";

export interface UsedPage {
  url: string;
  title?: string | null;
  uninformative?: readonly unknown[];
}

export type UsedPageResult = { ok: true } | { ok: false; failure: SourceAddFailure; message: string };

function refuse(failure: SourceAddFailure, reason: string | null = null, limit: number | null = null): UsedPageResult {
  let vars: TranslateValues | undefined;
  if (failure === "invalid_url") vars = { reason: sourceAddReasonText(reason) };
  else if (failure === "source_limit_reached") vars = { limit: limit ?? 0 };
  postNotice(sourceAddErrorKey(failure), vars);
  return { ok: false, failure, message: sourceAddErrorText(failure, reason, limit) };
}

export async function addUsedPageSource(page: UsedPage): Promise<UsedPageResult> {
  const gameId = activeSession().gameId;
  if (!gameId) return refuse("game_not_found");
  if (!isHttpsUrl(page.url)) return refuse("invalid_url", "scheme_not_https");
  const request: AddSourceRequest = { url: page.url, origin: "used_page" };
  const title = sourceTitleForSave(page.title, page.url, page.uninformative ?? []);
  if (title !== undefined) request.title = title;
  const result = await addUserSourceOptimistic(gameId, request);
  if (!result.ok) return refuse(result.failure, result.reason, result.limit);
  return { ok: true };
}

/** Whether the page is already one of the active game's sources (loading that list on first ask). */
export function isUsedPageSaved(url: string): boolean {
  const gameId = activeSession().gameId;
  if (!gameId) return false;
  queueMicrotask(() => void ensureUserSourcesLoaded(gameId));
  return isSourceSaved(sourceUrlSet(userSourcesForGame(gameId)), url);
}
