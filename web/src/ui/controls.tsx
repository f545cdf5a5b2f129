// Buttons, chips, key caps, tags, toggles, labels, the search field and the empty-state block.
import "../styles/components.css";
import { Show, splitProps, type JSX } from "solid-js";
import { Icon, type IconName } from "./icons";

const cx = (...parts: Array<string | false | null | undefined>) => parts.filter(Boolean).join(" ");

export interface ButtonProps extends Omit<JSX.ButtonHTMLAttributes<HTMLButtonElement>, "class"> {
  variant?: string;
  size?: string;
  icon?: JSX.Element;
  hotkey?: string;
  class?: string;
}

export function Button(props: ButtonProps): JSX.Element {
  const [own, rest] = splitProps(props, ["variant", "size", "icon", "hotkey", "class", "children"]);
  return (
    <button
      type="button"
      {...rest}
      class={cx(
        "concept-button",
        `concept-button--${own.variant ?? "primary"}`,
        `concept-button--${own.size ?? "md"}`,
        own.class,
      )}
    >
      {own.icon}
      {own.children}
      <Show when={own.hotkey}>
        <KeyCap>{own.hotkey}</KeyCap>
      </Show>
    </button>
  );
}

export interface ChipProps extends Omit<JSX.HTMLAttributes<HTMLSpanElement>, "class"> {
  tone?: string;
  icon?: JSX.Element;
  class?: string;
}

export function Chip(props: ChipProps): JSX.Element {
  const [own, rest] = splitProps(props, ["tone", "icon", "class", "children"]);
  return (
    <span {...rest} class={cx("concept-chip", `concept-chip--${own.tone ?? "default"}`, own.class)}>
      {own.icon}
      {own.children}
    </span>
  );
}

export function KeyCap(props: JSX.HTMLAttributes<HTMLSpanElement>): JSX.Element {
  const [own, rest] = splitProps(props, ["class", "children"]);
  return (
    <span {...rest} class={cx("concept-hotkey", own.class)}>
      {own.children}
    </span>
  );
}

export interface StatusTagProps extends JSX.HTMLAttributes<HTMLSpanElement> {
  state?: string;
  label?: string;
}

export function StatusTag(props: StatusTagProps): JSX.Element {
  const [own, rest] = splitProps(props, ["state", "label", "class"]);
  const state = () => own.state ?? "idle";
  return (
    <span {...rest} class={cx("concept-status", `concept-status--${state()}`, own.class)}>
      <span class="concept-status__dot" aria-hidden="true" />
      {own.label ?? state()}
    </span>
  );
}

export interface ToggleProps extends JSX.HTMLAttributes<HTMLSpanElement> {
  on?: boolean;
}

export function Toggle(props: ToggleProps): JSX.Element {
  const [own, rest] = splitProps(props, ["on", "class"]);
  return (
    <span {...rest} class={cx("concept-toggle", own.on && "is-on", own.class)}>
      <span class="concept-toggle__knob" aria-hidden="true" />
    </span>
  );
}

export function SectionLabel(props: JSX.HTMLAttributes<HTMLDivElement>): JSX.Element {
  const [own, rest] = splitProps(props, ["class", "children"]);
  return (
    <div {...rest} class={cx("concept-section-label", own.class)}>
      {own.children}
    </div>
  );
}

export interface SearchFieldProps {
  /** A number means pixels. */
  w?: number | string;
  placeholder?: string;
  hotkey?: string;
  interactive?: boolean;
  value?: string;
  onInput?: JSX.EventHandler<HTMLInputElement, InputEvent>;
  onFocus?: JSX.EventHandler<HTMLInputElement, FocusEvent>;
  onBlur?: JSX.EventHandler<HTMLInputElement, FocusEvent>;
  id?: string;
  "aria-label"?: string;
  ref?: HTMLInputElement | ((el: HTMLInputElement) => void);
  class?: string;
}

export function SearchField(props: SearchFieldProps): JSX.Element {
  const width = () => (typeof props.w === "number" ? `${props.w}px` : props.w);
  return (
    <div class={cx("concept-search", props.class)} style={width() !== undefined ? { width: width() } : undefined}>
      <Icon name="search" size={14} aria-hidden="true" />
      <Show
        when={props.interactive}
        fallback={<input class="concept-search__input" readOnly tabIndex={-1} value={props.placeholder ?? ""} aria-hidden="true" />}
      >
        <input
          class="concept-search__input"
          ref={props.ref}
          id={props.id}
          aria-label={props["aria-label"]}
          placeholder={props.placeholder}
          value={props.value ?? ""}
          onInput={(e) => props.onInput?.(e)}
          onFocus={(e) => props.onFocus?.(e)}
          onBlur={(e) => props.onBlur?.(e)}
        />
      </Show>
      <Show when={props.hotkey}>
        <KeyCap>{props.hotkey}</KeyCap>
      </Show>
    </div>
  );
}

export interface EmptyStateAction {
  label: string;
  onClick: () => void;
  hotkey?: string;
}

export interface EmptyStateProps {
  icon?: IconName;
  title: string;
  body?: string;
  primary?: EmptyStateAction;
  secondary?: Omit<EmptyStateAction, "hotkey">;
  tone?: string;
  density?: string;
  testId?: string;
}

let emptyStateCounter = 0;

export function EmptyState(props: EmptyStateProps): JSX.Element {
  const headingId = `kavo-empty-${++emptyStateCounter}`;
  const hasBody = () => typeof props.body === "string" && props.body.trim() !== "";
  return (
    <section
      role="region"
      aria-labelledby={headingId}
      data-testid={props.testId}
      class={cx(
        "kavo-empty-state",
        `kavo-empty-state--${props.tone ?? "default"}`,
        `kavo-empty-state--${props.density ?? "comfortable"}`,
      )}
    >
      <Show when={props.icon}>{(name) => <Icon name={name()} size={28} aria-hidden="true" />}</Show>
      <h3 id={headingId} class="kavo-empty-state__title">
        {props.title}
      </h3>
      <Show when={hasBody()}>
        <p class="kavo-empty-state__body">{props.body}</p>
      </Show>
      <Show when={props.primary || props.secondary}>
        <div class="kavo-empty-state__actions">
          <Show when={props.primary}>
            {(primary) => (
              <Button variant="primary" hotkey={primary().hotkey} onClick={() => primary().onClick()}>
                {primary().label}
              </Button>
            )}
          </Show>
          <Show when={props.secondary}>
            {(secondary) => (
              <Button variant="ghost" onClick={() => secondary().onClick()}>
                {secondary().label}
              </Button>
            )}
          </Show>
        </div>
      </Show>
    </section>
  );
}
