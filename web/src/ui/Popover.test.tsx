import { cleanup, fireEvent, render } from "@solidjs/testing-library";
import { createSignal, Show } from "solid-js";
import { afterEach, describe, expect, it } from "vitest";
import { Modal } from "./Modal";
import { Popover } from "./Popover";

afterEach(cleanup);

function MenuFixture(props: { items: Array<{ label: string; disabled?: boolean }> }) {
  const [open, setOpen] = createSignal(false);
  return (
    <>
      <button data-testid="opener" onClick={() => setOpen(true)}>
        open
      </button>
      <button data-testid="elsewhere">elsewhere</button>
      <Show when={open()}>
        <Popover menu role="menu" aria-label="Options" anchor={{ x: 10, y: 10 }} size={{ width: 200, height: 200 }} margin={4} onClose={() => setOpen(false)}>
          {props.items.map((item) => (
            <button role="menuitem" disabled={item.disabled}>
              {item.label}
            </button>
          ))}
        </Popover>
      </Show>
    </>
  );
}

const focused = () => document.activeElement?.textContent;

function openMenu(items = [{ label: "a" }, { label: "b", disabled: true }, { label: "c" }, { label: "d" }]) {
  const view = render(() => <MenuFixture items={items} />);
  const opener = view.getByTestId("opener");
  opener.focus();
  fireEvent.click(opener);
  return { view, opener, menu: () => document.querySelector('[role="menu"]') as HTMLElement | null };
}

describe("Popover as a menu", () => {
  it("focuses the first item and moves over enabled items with wrap, Home and End", () => {
    const { menu } = openMenu();
    expect(focused()).toBe("a");
    const steps: Array<[string, string]> = [
      ["ArrowDown", "c"],
      ["ArrowDown", "d"],
      ["ArrowDown", "a"],
      ["ArrowUp", "d"],
      ["Home", "a"],
      ["End", "d"],
      ["ArrowUp", "c"],
    ];
    for (const [key, label] of steps) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect([key, focused()]).toEqual([key, label]);
    }
    expect(menu()).not.toBeNull();
  });

  const closers: Array<[string, (menu: HTMLElement) => void]> = [
    ["Escape", () => fireEvent.keyDown(document.activeElement!, { key: "Escape" })],
    ["Tab", () => fireEvent.keyDown(document.activeElement!, { key: "Tab" })],
  ];
  for (const [name, close] of closers) {
    it(`${name} closes and gives the focus back to the opener`, () => {
      const { menu, opener } = openMenu();
      close(menu()!);
      expect(menu()).toBeNull();
      expect(document.activeElement).toBe(opener);
    });
  }

  it("a press outside closes; a press inside does not", () => {
    const { menu, view } = openMenu();
    fireEvent.pointerDown(menu()!.querySelector("button")!);
    expect(menu()).not.toBeNull();
    fireEvent.pointerDown(view.getByTestId("elsewhere"));
    expect(menu()).toBeNull();
  });

  it("is placed inside the window", () => {
    const { menu } = openMenu();
    expect(menu()!.style.left).toBe("10px");
    expect(menu()!.style.position).toBe("fixed");
  });
});

function ModalFixture() {
  const [open, setOpen] = createSignal(false);
  return (
    <>
      <button data-testid="opener" onClick={() => setOpen(true)}>
        open
      </button>
      <Show when={open()}>
        <Modal aria-label="Settings" backdropClass="test-backdrop" onClose={() => setOpen(false)} initialFocus="[data-close]">
          <button>first</button>
          <input aria-label="middle" />
          <button data-close>close</button>
        </Modal>
      </Show>
    </>
  );
}

function openModal() {
  const view = render(() => <ModalFixture />);
  const opener = view.getByTestId("opener");
  opener.focus();
  fireEvent.click(opener);
  return { opener, dialog: () => document.querySelector('[role="dialog"]') as HTMLElement | null };
}

describe("Modal", () => {
  it("focuses its initial element and keeps Tab inside both ways", () => {
    const { dialog } = openModal();
    expect(focused()).toBe("close");
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(focused()).toBe("first");
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(focused()).toBe("close");
    expect(dialog()!.getAttribute("aria-modal")).toBe("true");
  });

  it("Escape closes and gives the focus back", () => {
    const { dialog, opener } = openModal();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("a press on the backdrop closes; inside the panel it does not", () => {
    const { dialog, opener } = openModal();
    fireEvent.mouseDown(dialog()!.querySelector("input")!);
    expect(dialog()).not.toBeNull();
    fireEvent.mouseDown(document.querySelector(".test-backdrop")!);
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
