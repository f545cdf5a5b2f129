// The saved turn history of each session, one native file per session. Answers
// of the wrong shape reject.
import { invoke } from "../bridge";
import { unexpectedAnswer } from "../shellComponent";

/** The saved JSON text of a session's turns, exactly as written ("[]" when there is none). */
export async function sessionHistoryGet(sessionId: string): Promise<string> {
  const answer = await invoke("session_history_get", { sessionId });
  if (typeof answer !== "string") throw unexpectedAnswer("session_history_get", "a text");
  return answer;
}

/** Writes a JSON array text as the session's whole history file. */
export async function sessionHistorySave(sessionId: string, turnsJson: string): Promise<void> {
  const answer = await invoke("session_history_save", { sessionId, turnsJson });
  if (answer !== null) throw unexpectedAnswer("session_history_save", "null");
}
