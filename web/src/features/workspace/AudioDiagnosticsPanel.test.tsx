import { cleanup, fireEvent, render, waitFor } from "@solidjs/testing-library";
import { createSignal, Show } from "solid-js";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  micTestState,
  resetAudioDeviceState,
  setAudioErrorText,
  setAudioLevelPeak,
  setAudioLevelRms,
  setInputDevices,
  setMicTestState,
  setOutputDevices,
  setSelectedInputDeviceId,
  setSelectedOutputDeviceId,
  setVoiceDetected,
  selectedInputDeviceId,
} from "../audio/audioDevices.store";
import { setLastError } from "../turn/turn.store";
import { en } from "../../i18n/en";
import { AudioDiagnosticsPanel } from "./AudioDiagnosticsPanel";
import { levelBar, type MicTestCommands } from "./micTest";

function commands(startError?: string) {
  const calls: string[] = [];
  const c: MicTestCommands = {
    start: async (deviceId, strategy) => {
      calls.push(`start ${String(deviceId)} ${strategy}`);
      if (startError) throw startError;
    },
    stop: async () => {
      calls.push("stop");
    },
  };
  return { c, calls };
}

const mic = { id: "USB Mic::0", display_name: "USB Mic", is_default: true };

beforeEach(() => {
  resetAudioDeviceState();
  setMicTestState("idle");
  setLastError(null);
});
afterEach(cleanup);

describe("the microphone test", () => {
  it("cannot start without an input device", () => {
    const { c } = commands();
    const view = render(() => <AudioDiagnosticsPanel micCommands={c} />);
    expect((view.getByTestId("mic-test-button") as HTMLButtonElement).disabled).toBe(true);
  });

  it("starts with no device chosen as null, shows the live level and stops", async () => {
    setInputDevices([mic]);
    const { c, calls } = commands();
    const view = render(() => <AudioDiagnosticsPanel micCommands={c} />);
    fireEvent.click(view.getByTestId("mic-test-button"));
    await waitFor(() => expect(calls).toEqual(["start null v0_compat"]));
    expect(micTestState()).toBe("recording");
    expect(view.getByTestId("mic-test-status").textContent).toBe("No live mic signal — try another input device");
    expect((view.getByTestId("audio-input-select") as HTMLSelectElement).disabled).toBe(true);
    setAudioLevelPeak(0.36);
    setAudioLevelRms(0.1);
    setVoiceDetected(true);
    expect(view.getByTestId("mic-test-bar").getAttribute("data-tone")).toBe("amber");
    expect(view.getByTestId("mic-test-bar").style.width).toBe("36%");
    expect(view.getByText("peak: 0.36 / rms: 0.10")).toBeTruthy();
    expect(view.getByTestId("mic-test-status").textContent).toBe("Live signal detected");
    expect(view.getByTestId("mic-test-button").textContent).toBe("Stop mic test");
    fireEvent.click(view.getByTestId("mic-test-button"));
    await waitFor(() => expect(micTestState()).toBe("idle"));
    expect(calls).toEqual(["start null v0_compat", "stop"]);
  });

  it("passes the chosen device and shows a failed start in the error line", async () => {
    setInputDevices([mic]);
    setSelectedInputDeviceId("__default__");
    const { c, calls } = commands("test already running");
    const view = render(() => <AudioDiagnosticsPanel micCommands={c} />);
    fireEvent.click(view.getByTestId("mic-test-button"));
    await waitFor(() => expect(view.getByTestId("audio-panel-error").textContent).toBe("test already running"));
    expect(calls).toEqual(["start __default__ v0_compat"]);
    expect(micTestState()).toBe("idle");
  });

  it("stops the native test when the panel closes during a test", async () => {
    setInputDevices([mic]);
    const { c, calls } = commands();
    const [open, setOpen] = createSignal(true);
    const view = render(() => (
      <Show when={open()}>
        <AudioDiagnosticsPanel micCommands={c} />
      </Show>
    ));
    fireEvent.click(view.getByTestId("mic-test-button"));
    await waitFor(() => expect(micTestState()).toBe("recording"));
    setOpen(false);
    expect(calls).toEqual(["start null v0_compat", "stop"]);
    expect(micTestState()).toBe("idle");
  });

  it("draws the bar by the peak", () => {
    const cases: Array<[number, number, string]> = [
      [0.2, 20, "normal"],
      [0.35, 35, "normal"],
      [0.36, 36, "amber"],
      [0.7, 70, "amber"],
      [0.71, 71, "red"],
    ];
    for (const [peak, percent, tone] of cases) expect(levelBar(peak)).toEqual({ percent, tone });
  });
});

describe("the rest of the panel", () => {
  it("plays the test tone and reports the output warning", async () => {
    setOutputDevices([{ id: "Speakers::0", display_name: "Speakers", is_default: true }]);
    setSelectedOutputDeviceId("Speakers::0");
    const played: Array<string | null> = [];
    let finish!: (r: { ok: true; warning?: string }) => void;
    const view = render(() => (
      <AudioDiagnosticsPanel playTone={(id) => (played.push(id), new Promise((r) => (finish = r)))} />
    ));
    const toneButton = view.getByTestId("test-tone-button") as HTMLButtonElement;
    expect(toneButton.textContent).toBe("Play test tone");
    fireEvent.click(toneButton);
    expect(toneButton.textContent).toBe("Playing...");
    expect(toneButton.disabled).toBe(true);
    finish({ ok: true, warning: "using system default" });
    await waitFor(() => expect(toneButton.textContent).toBe("Tone played"));
    expect(view.getByText("using system default")).toBeTruthy();
    expect(played).toEqual(["Speakers::0"]);
    expect(view.getByText("Speakers (default)")).toBeTruthy();
  });

  it("shows the audio error before the turn's error, in plain words", () => {
    setLastError("turn failed");
    setAudioErrorText("device_error: audio host error: the sound server ended the stream: Entity killed");
    const view = render(() => <AudioDiagnosticsPanel />);
    expect(view.getByTestId("audio-panel-error").textContent).toBe(en["errors.voice.mic_lost"]);
    setAudioErrorText(null);
    expect(view.getByTestId("audio-panel-error").textContent).toBe("turn failed");
  });
});

describe("the device lists", () => {
  const usb = { id: "USB Mic::0", display_name: "USB Mic", is_default: true };
  const desk = { id: "Desk Mic::0", display_name: "Desk Mic", is_default: false };
  const options = (view: ReturnType<typeof render>) =>
    [...view.container.querySelectorAll("[role=option]")].map((o) => `${o.textContent}${o.getAttribute("aria-selected") === "true" ? " *" : ""}`);

  it("opens in the page, chooses with a click or the keys and closes", async () => {
    setInputDevices([usb, desk]);
    setSelectedInputDeviceId("USB Mic::0");
    const view = render(() => <AudioDiagnosticsPanel />);
    const button = view.getByTestId("audio-input-select");
    expect(button.textContent).toBe("USB Mic (default)");
    fireEvent.click(button);
    expect(button.getAttribute("aria-expanded")).toBe("true");
    expect(options(view)).toEqual(["System default input", "USB Mic (default) *", "Desk Mic"]);
    fireEvent.click(view.getByText("Desk Mic"));
    expect(selectedInputDeviceId()).toBe("Desk Mic::0");
    expect(view.container.querySelector("[role=listbox]")).toBeNull();
    fireEvent.keyDown(button, { key: "ArrowDown" });
    const list = view.getByRole("listbox");
    fireEvent.keyDown(list, { key: "Home" });
    fireEvent.keyDown(list, { key: "Enter" });
    expect(selectedInputDeviceId()).toBe("__default__");
    expect(button.textContent).toBe("System default input");
    expect(document.activeElement).toBe(button);
  });

  it("Escape closes the list and not the panel around it; a press outside closes it too", () => {
    setInputDevices([usb]);
    const escapes: string[] = [];
    const view = render(() => (
      <div on:keydown={(e: KeyboardEvent) => escapes.push(e.key)}>
        <AudioDiagnosticsPanel />
        <p>outside</p>
      </div>
    ));
    fireEvent.click(view.getByTestId("audio-input-select"));
    fireEvent.keyDown(view.getByRole("listbox"), { key: "Escape" });
    expect(view.container.querySelector("[role=listbox]")).toBeNull();
    expect(escapes).toEqual([]);
    fireEvent.click(view.getByTestId("audio-output-select"));
    expect(view.getByRole("listbox")).toBeTruthy();
    fireEvent.mouseDown(view.getByText("outside"));
    expect(view.container.querySelector("[role=listbox]")).toBeNull();
  });

  it("goes away with its panel", () => {
    setInputDevices([usb]);
    const [open, setOpen] = createSignal(true);
    const view = render(() => (
      <Show when={open()}>
        <AudioDiagnosticsPanel />
      </Show>
    ));
    fireEvent.click(view.getByTestId("audio-input-select"));
    expect(document.querySelector("[role=listbox]")).not.toBeNull();
    setOpen(false);
    expect(document.querySelector("[role=listbox]")).toBeNull();
  });
});
