// Microphone failures as the user reads them: the capture side's texts ("audio error:
// device not found for given id", "device_error: audio host error: the sound server ended
// the stream: Entity killed") become one of a few plain sentences. Other texts pass unchanged.
import { translate, type TranslationKey } from "../../i18n/translate";

export type MicErrorKind = "not_found" | "permission" | "lost" | "failed";

const KEYS: Record<MicErrorKind, TranslationKey> = {
  not_found: "errors.voice.mic_not_found",
  permission: "errors.voice.mic_permission_denied",
  lost: "errors.voice.mic_lost",
  failed: "errors.voice.mic_failed",
};

// The texts the capture side gives, in the order they are tried.
const RULES: ReadonlyArray<[MicErrorKind, RegExp]> = [
  ["permission", /^permission_denied:|access denied|permission/],
  ["not_found", /^no_input_device:|device not found for given id|no input device available/],
  ["lost", /ended the stream|the stream has ended|lost the sound server|stopped delivering audio|connection (refused|terminated)/],
];

// A text of the capture side at all: the start failure's prefix or an audio-error event's code.
const MIC_TEXT = /^(audio error: |no_input_device: |permission_denied: |device_error: )/;

/** Which microphone failure a text tells of, or null when it is not one. */
export function micErrorKind(raw: string | null | undefined): MicErrorKind | null {
  if (!raw || !MIC_TEXT.test(raw)) return null;
  const lower = raw.toLowerCase();
  for (const [kind, pattern] of RULES) if (pattern.test(lower)) return kind;
  return "failed";
}

/** The text to show for `raw`: a microphone failure in plain words, anything else as it is. */
export function shownErrorText(raw: string | null | undefined): string | null {
  if (!raw) return null;
  const kind = micErrorKind(raw);
  return kind === null ? raw : translate(KEYS[kind]);
}
