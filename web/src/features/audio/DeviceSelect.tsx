// A device chooser drawn in the page. The engine's own select list is a window of the
// desktop that grabs the keyboard: it outlives the panel that opened it and keeps the
// global hotkeys from the app while it is open. This one lives and closes with its panel.
import "./audio.css";
import { createSignal, For, onCleanup, Show, type JSX } from "solid-js";

export interface DeviceOption {
  value: string;
  label: string;
}

export interface DeviceSelectProps {
  id: string;
  testId?: string;
  options: readonly DeviceOption[];
  /** The chosen value; one that is not an option shows as the first option's label. */
  value: string;
  disabled?: boolean;
  onChange: (value: string) => void;
}

export function DeviceSelect(props: DeviceSelectProps): JSX.Element {
  const [open, setOpen] = createSignal(false);
  const [active, setActive] = createSignal(0);
  let root: HTMLDivElement | undefined;
  let button: HTMLButtonElement | undefined;
  let list: HTMLUListElement | undefined;

  const chosenIndex = () => Math.max(0, props.options.findIndex((o) => o.value === props.value));
  const label = () => props.options[chosenIndex()]?.label ?? "";

  const onOutside = (e: Event) => {
    if (root && !root.contains(e.target as Node)) close(false);
  };
  const show = () => {
    if (props.disabled || open()) return;
    setActive(chosenIndex());
    setOpen(true);
    document.addEventListener("mousedown", onOutside, true);
    queueMicrotask(() => list?.focus());
  };
  function close(refocus: boolean) {
    if (!open()) return;
    setOpen(false);
    document.removeEventListener("mousedown", onOutside, true);
    if (refocus) button?.focus();
  }
  onCleanup(() => document.removeEventListener("mousedown", onOutside, true));

  const choose = (i: number) => {
    const option = props.options[i];
    close(true);
    if (option && option.value !== props.value) props.onChange(option.value);
  };

  const onButtonKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      show();
    }
  };
  const onListKey = (e: KeyboardEvent) => {
    const last = props.options.length - 1;
    const moves: Record<string, number> = {
      ArrowDown: Math.min(last, active() + 1),
      ArrowUp: Math.max(0, active() - 1),
      Home: 0,
      End: last,
    };
    if (e.key in moves) {
      e.preventDefault();
      setActive(moves[e.key]!);
    } else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      choose(active());
    } else if (e.key === "Escape") {
      // The list closes; the panel around it stays (a listener of its own, ahead of the panel's).
      e.preventDefault();
      e.stopPropagation();
      close(true);
    } else if (e.key === "Tab") {
      close(false);
    }
  };

  return (
    <div class="kavo-device-select" classList={{ "is-open": open() }} ref={root}>
      <button
        ref={button}
        type="button"
        id={props.id}
        class="kavo-device-select__button"
        data-testid={props.testId}
        aria-haspopup="listbox"
        aria-expanded={open()}
        disabled={props.disabled}
        onClick={() => (open() ? close(true) : show())}
        onKeyDown={onButtonKey}
      >
        <span class="kavo-device-select__label">{label()}</span>
      </button>
      <Show when={open()}>
        <ul
          ref={list}
          class="kavo-device-select__list"
          role="listbox"
          tabIndex={-1}
          aria-labelledby={props.id}
          aria-activedescendant={`${props.id}-option-${active()}`}
          on:keydown={onListKey}
        >
          <For each={props.options}>
            {(option, i) => (
              <li
                id={`${props.id}-option-${i()}`}
                class="kavo-device-select__option"
                classList={{ "is-active": active() === i() }}
                role="option"
                aria-selected={i() === chosenIndex()}
                data-value={option.value}
                onMouseEnter={() => setActive(i())}
                onClick={() => choose(i())}
              >
                {option.label}
              </li>
            )}
          </For>
        </ul>
      </Show>
    </div>
  );
}
