import { describe, expect, it } from "vitest";
import { en } from "../../i18n/en";
import { micErrorKind, shownErrorText } from "./micErrors";

describe("microphone errors in plain words", () => {
  it.each([
    // The start failure of a press and the audio-error event, as the capture side writes them.
    ["audio error: device not found for given id", "not_found"],
    ["audio error: no input device available", "not_found"],
    ["no_input_device: no input device available", "not_found"],
    ["device_error: device not found for given id", "not_found"],
    ["audio error: audio host error: the sound server ended the stream: Entity killed", "lost"],
    ["device_error: audio host error: the sound server ended the stream: Entity killed", "lost"],
    ["audio error: audio host error: lost the sound server: Connection terminated", "lost"],
    ["audio error: audio host error: the input device stopped delivering audio", "lost"],
    ["audio error: audio host error: the stream has ended", "lost"],
    ["device_error: audio host error: Connection refused", "lost"],
    ["permission_denied: audio host error: Access denied", "permission"],
    ["audio error: audio host error: ACCESS DENIED by policy", "permission"],
    ["audio error: format unsupported: device native format I24 — only F32/I16/U16 supported in V0.0", "failed"],
    ["device_error: gone", "failed"],
    // Not the microphone's.
    ["Local voice model is still loading. Wait a few seconds.", null],
    ["ws_connect_failed: refused", null],
    ["the sound server ended the stream", null],
  ])("%s → %s", (raw, kind) => {
    expect(micErrorKind(raw)).toBe(kind);
  });

  it("shows the dictionary's sentence for a microphone error and any other text as it is", () => {
    expect(shownErrorText("audio error: device not found for given id")).toBe(en["errors.voice.mic_not_found"]);
    expect(shownErrorText("device_error: audio host error: the sound server ended the stream: Entity killed")).toBe(
      en["errors.voice.mic_lost"],
    );
    expect(shownErrorText("permission_denied: x")).toBe(en["errors.voice.mic_permission_denied"]);
    expect(shownErrorText("turn failed")).toBe("turn failed");
    expect(shownErrorText(null)).toBeNull();
    expect(shownErrorText("")).toBeNull();
  });
});
