// Renaming a library game through the popover and the real game hub.
import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeShell } from "../../native/fakeShell";
import { loadSessionStore } from "../sessions/sessions.store";
import { createGameHub, resetEnrichmentQueue } from "../games/gameHub";
import { findLibraryEntryById, loadGameLibrary, upsertLibraryGame } from "../games/gameLibrary.store";
import { RenameGamePopover } from "./RenameGamePopover";

let fake: FakeShell;
let notices: string[];

beforeEach(() => {
  fake = new FakeShell();
  fake.install("main");
  loadGameLibrary();
  loadSessionStore();
  resetEnrichmentQueue();
  notices = [];
  upsertLibraryGame({ displayName: "Portal 2", igdbId: 72, igdbSlug: "portal-2", source: "igdb", catalogAdded: true });
});
afterEach(() => {
  cleanup();
  fake.uninstall();
});

function openRename() {
  const hub = createGameHub({
    screen: () => "home",
    setScreen: () => {},
    selectedGameId: () => null,
    setSelectedGameId: () => {},
    openWorkspaceForGame: () => {},
    notify: (key) => notices.push(key),
  });
  render(() => (
    <>
      <button data-testid="elsewhere">elsewhere</button>
      <RenameGamePopover renaming={hub.renaming()} onSave={(id, name) => void hub.saveGameName(id, name)} onCancel={() => hub.cancelRename()} />
    </>
  ));
  hub.openRenameGame({ id: "portal-2" }, { left: 100, bottom: 200 });
  const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]');
  const input = () => dialog()?.querySelector("input") as HTMLInputElement;
  const save = () => [...dialog()!.querySelectorAll("button")].find((b) => b.textContent === "Save")!;
  return { hub, dialog, input, save };
}

const enter = (el: Element) => fireEvent.keyDown(el, { key: "Enter" });

describe("RenameGamePopover", () => {
  it("opens at its anchor with the name selected, and Enter saves the trimmed name", () => {
    const { dialog, input } = openRename();
    expect(dialog()!.getAttribute("aria-label")).toBe("Rename game");
    expect([dialog()!.style.left, dialog()!.style.top]).toEqual(["100px", "204px"]);
    expect(document.activeElement).toBe(input());
    expect([input().value, input().selectionStart, input().selectionEnd]).toEqual(["Portal 2", 0, 8]);
    fireEvent.input(input(), { target: { value: "  Portal Two " } });
    enter(input());
    expect(dialog()).toBeNull();
    expect(findLibraryEntryById("portal-2")?.displayName).toBe("Portal Two");
    expect(notices).toEqual(["hub.toast.game.saved"]);
  });

  it("a blank name cannot be saved: Save is disabled and Enter does nothing", () => {
    const { dialog, input, save } = openRename();
    fireEvent.input(input(), { target: { value: "   " } });
    expect(save().disabled).toBe(true);
    enter(input());
    expect(dialog()).not.toBeNull();
    expect(findLibraryEntryById("portal-2")?.displayName).toBe("Portal 2");
    fireEvent.input(input(), { target: { value: "P2" } });
    expect(save().disabled).toBe(false);
    fireEvent.click(save());
    expect(findLibraryEntryById("portal-2")?.displayName).toBe("P2");
  });

  const cancels: Array<[string, (input: HTMLInputElement) => void]> = [
    ["Escape", (input) => fireEvent.keyDown(input, { key: "Escape" })],
    ["a press outside", () => fireEvent.pointerDown(document.querySelector('[data-testid="elsewhere"]')!)],
  ];
  for (const [name, cancel] of cancels) {
    it(`${name} cancels without renaming`, () => {
      const { hub, dialog, input } = openRename();
      fireEvent.input(input(), { target: { value: "Something else" } });
      cancel(input());
      expect(dialog()).toBeNull();
      expect(hub.renaming()).toBeNull();
      expect(findLibraryEntryById("portal-2")?.displayName).toBe("Portal 2");
    });
  }
});
