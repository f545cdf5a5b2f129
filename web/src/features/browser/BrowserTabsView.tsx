// The workspace's browser column: tab strip, toolbar, permissions fold-out and the host area
// the native pane is laid over (its bounds are reported; state panels show for other tabs).
import "./browser.css";
import { createEffect, createSignal, For, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { ClassicOrb } from "../../ui/ClassicOrb";
import { Button, Chip } from "../../ui/controls";
import { Icon } from "../../ui/icons";
import { Popover } from "../../ui/Popover";
import { BROWSER_PERMISSIONS_FOLDOUT_ID, browserPaneBounds, toggleBrowserPermissionsFoldout } from "../sessionList/chatBlocks";
import type { PaneBounds } from "./pane";
import { defaultBrowserPolicy } from "./policy";
import { fallbackReasonText, modeLabel, permissionDecisionText } from "./reasonTexts";
import { tabLabel, tabTitleText } from "./tabs";
import type { AgentBrowserMode, AuditEntry, BrowserPermissionPolicy, BrowserTab } from "./types";
import { isInternalAddress, toOpenableHttpUrl } from "./urlGuard";

export type AddSourceAnswer = { ok: true } | { ok: false; failure?: string; message?: string };

export interface BrowserTabsViewProps {
  tabs: BrowserTab[];
  activeTab?: BrowserTab;
  setActiveTab: (id: string) => void;
  reload: () => void;
  openExternal: () => void;
  copyUrl: () => void;
  navigate: (text: string) => void;
  back: () => void;
  forward: () => void;
  closeTab: (id: string) => void;
  duplicateTab?: (id: string) => void;
  newTab: () => void;
  onBoundsChange: (bounds: PaneBounds) => void;
  boundsInset?: number;
  policy?: BrowserPermissionPolicy;
  setMode: (mode: AgentBrowserMode) => void;
  audit?: AuditEntry[];
  /** Only when the session has a game. */
  addSource?: (page: { url: string; title: string; uninformative: string[] }) => Promise<AddSourceAnswer>;
  isSourceSaved?: (url: string) => boolean;
}

export const BOUNDS_INSET = 3;
const ERROR_SHOW_MS = 6000;

export function addressText(tab: BrowserTab | undefined): string {
  if (!tab) return "";
  if (tab.url) return tab.url;
  return tab.host && tab.path ? `${tab.host}${tab.path}` : "";
}

type ChipTone = "lime" | "blue" | "amber" | "red" | "default";

export function statusChip(tab: BrowserTab | undefined): { tone: ChipTone; text: string } {
  const status = tab?.status ?? "idle";
  switch (status) {
    case "embedded":
      return { tone: "lime", text: translate("hub.browser.status.loaded") };
    case "opening":
      return { tone: "blue", text: translate("hub.browser.status.loading") };
    case "external":
      return { tone: "amber", text: translate("hub.browser.status.external") };
    case "preview":
      return { tone: "amber", text: translate("hub.browser.status.preview") };
    case "blocked":
      return {
        tone: "red",
        text: translate(isInternalAddress(tab?.url) ? "hub.browser.status.blocked_internal" : "hub.browser.status.blocked"),
      };
    default:
      return { tone: "default", text: translate("hub.browser.status.new_tab") };
  }
}

export interface FoldoutProps {
  policy: BrowserPermissionPolicy;
  setMode: (mode: AgentBrowserMode) => void;
  audit?: AuditEntry[];
  onToggle?: () => void;
}

const MODE_TONES: Record<string, ChipTone> = { disabled: "default", ask: "amber", allow_readonly: "lime" };

export function BrowserPermissionsFoldout(props: FoldoutProps): JSX.Element {
  const modes: Array<{ mode: AgentBrowserMode; key: "off" | "ask" | "auto"; icon: "shield" | "spark" | "search" }> = [
    { mode: "disabled", key: "off", icon: "shield" },
    { mode: "ask", key: "ask", icon: "spark" },
    { mode: "allow_readonly", key: "auto", icon: "search" },
  ];
  return (
    <details id={BROWSER_PERMISSIONS_FOLDOUT_ID} class="kavo-browser__foldout" onToggle={() => props.onToggle?.()}>
      <summary>
        {translate("hub.browser.permissions.heading")}{" "}
        <Chip tone={MODE_TONES[props.policy.agentBrowserActions] ?? "default"}>{modeLabel(props.policy.agentBrowserActions)}</Chip>
      </summary>
      <div class="kavo-browser__modes" role="group">
        <For each={modes}>
          {(m) => (
            <Button
              variant={props.policy.agentBrowserActions === m.mode ? "primary" : "secondary"}
              size="sm"
              aria-pressed={props.policy.agentBrowserActions === m.mode}
              data-browser-mode={m.mode}
              title={translate(`hub.browser.permissions.mode.${m.key}.title`)}
              icon={<Icon name={m.icon} size={14} aria-hidden="true" />}
              onClick={() => props.setMode(m.mode)}
            >
              {translate(`hub.browser.permissions.mode.${m.key}.label`)}
            </Button>
          )}
        </For>
      </div>
      <Show when={props.audit}>
        {(entries) => (
          <div class="kavo-browser__audit" data-browser-audit>
            <strong>{translate("hub.browser.audit.heading")}</strong>
            <Show when={entries().length > 0} fallback={<p>{translate("hub.browser.audit.empty")}</p>}>
              <ul>
                <For each={entries()}>
                  {(e) => (
                    <li data-audit-status={e.status} data-audit-actor={e.actor}>
                      <span>{e.actor}</span> <span>{e.action}</span> <span dir="ltr">{e.domain ?? ""}</span>{" "}
                      <span data-audit-detail={e.detail}>{permissionDecisionText(e.detail)}</span>
                    </li>
                  )}
                </For>
              </ul>
            </Show>
          </div>
        )}
      </Show>
    </details>
  );
}

export function BrowserTabsView(props: BrowserTabsViewProps): JSX.Element {
  const active = () => props.activeTab ?? props.tabs[0];
  const openable = () => toOpenableHttpUrl(active()?.url);
  const internal = () => isInternalAddress(active()?.url);
  const status = () => active()?.status ?? "idle";
  const canNavigate = () => openable() !== undefined && status() !== "blocked" && status() !== "idle";
  const policy = () => props.policy ?? defaultBrowserPolicy();
  const [draft, setDraft] = createSignal(addressText(active()));
  const [addState, setAddState] = createSignal<"idle" | "pending" | "error">("idle");
  const [addError, setAddError] = createSignal("");
  let errorTimer: ReturnType<typeof setTimeout> | undefined;
  let addressField!: HTMLInputElement;
  let hostArea!: HTMLDivElement;
  let root!: HTMLDivElement;

  createEffect(on(() => [active()?.id, active()?.url, active()?.host, active()?.path], () => setDraft(addressText(active()))));

  const report = () => {
    if (!hostArea) return;
    const r = hostArea.getBoundingClientRect();
    const foldout = root?.querySelector<HTMLDetailsElement>(`#${BROWSER_PERMISSIONS_FOLDOUT_ID}`);
    const b = browserPaneBounds(
      { left: r.left, top: r.top, width: r.width, height: r.height },
      props.boundsInset ?? BOUNDS_INSET,
      foldout ? { open: foldout.open, top: foldout.getBoundingClientRect().top } : null,
    );
    if (b) props.onBoundsChange(b);
  };

  onMount(() => {
    const frame = requestAnimationFrame(report);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(() => report()) : null;
    observer?.observe(hostArea);
    window.addEventListener("resize", report);
    window.addEventListener("scroll", report, true);
    onCleanup(() => {
      cancelAnimationFrame(frame);
      observer?.disconnect();
      window.removeEventListener("resize", report);
      window.removeEventListener("scroll", report, true);
      if (errorTimer !== undefined) clearTimeout(errorTimer);
    });
  });

  const saved = () => {
    const url = openable();
    return url !== undefined && (props.isSourceSaved?.(url) ?? false);
  };
  const isHttps = () => openable()?.startsWith("https://") ?? false;
  const addButtonState = () => (addState() === "error" ? "error" : saved() ? "saved" : addState() === "pending" ? "pending" : "idle");

  const addSource = async () => {
    const url = openable();
    const add = props.addSource;
    if (!add || !url || !isHttps() || saved() || addState() === "pending") return;
    if (errorTimer !== undefined) clearTimeout(errorTimer);
    errorTimer = undefined;
    setAddError("");
    setAddState("pending");
    const tab = active();
    let answer: AddSourceAnswer = { ok: true };
    try {
      answer = await add({
        url,
        title: tabTitleText(tab?.title),
        uninformative: [tab?.host ?? "", translate("hub.browser.tab.title_fallback")],
      });
    } finally {
      setAddState("idle");
    }
    if (!answer.ok && answer.message) {
      setAddError(answer.message);
      setAddState("error");
      errorTimer = setTimeout(() => {
        setAddError("");
        setAddState("idle");
        errorTimer = undefined;
      }, ERROR_SHOW_MS);
    }
  };

  const onAddressKey = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      const text = draft().trim();
      if (text !== "") props.navigate(text);
      addressField.blur();
    } else if (e.key === "Escape") {
      setDraft(addressText(active()));
      addressField.value = addressText(active());
      addressField.blur();
    }
  };

  const onTabKey = (e: KeyboardEvent, tab: BrowserTab) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      props.setActiveTab(tab.id);
    } else if (e.key === "ContextMenu" || (e.shiftKey && e.key === "F10")) {
      e.preventDefault();
      const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
      setTabMenu({ id: tab.id, x: r.left, y: r.bottom });
    }
  };

  // The tab menu: duplicate (a tab with a page that is not blocked) and close.
  const [tabMenu, setTabMenu] = createSignal<{ id: string; x: number; y: number } | null>(null);
  const canDuplicate = (id: string) => {
    const tab = props.tabs.find((t) => t.id === id);
    return !!tab?.url && tab.status !== "blocked" && !!props.duplicateTab;
  };

  const chip = () => statusChip(active());
  const iconFor = (tab: BrowserTab) => (tab.status === "blocked" ? "shield" : tab.status === "opening" ? "refresh" : "globe");

  return (
    <div class="kavo-browser" ref={root} data-browser-view>
      <div class="kavo-browser__strip" role="tablist" aria-label={translate("hub.browser.tabs.aria")}>
        <For each={props.tabs}>
          {(tab) => (
            <div
              role="tab"
              tabindex={tab.id === active()?.id ? 0 : -1}
              class="kavo-browser__tab"
              classList={{ "is-active": tab.id === active()?.id }}
              aria-selected={tab.id === active()?.id}
              title={tab.url ?? tab.title}
              data-tab-id={tab.id}
              data-blocked={tab.status === "blocked" ? "" : undefined}
              data-loading={tab.status === "opening" ? "" : undefined}
              data-agent={tab.openedBy === "agent" ? "" : undefined}
              onClick={() => props.setActiveTab(tab.id)}
              onKeyDown={(e) => onTabKey(e, tab)}
              onContextMenu={(e) => {
                e.preventDefault();
                setTabMenu({ id: tab.id, x: e.clientX, y: e.clientY });
              }}
            >
              <Icon name={iconFor(tab)} size={13} aria-hidden="true" />
              <Show when={tab.openedBy === "agent"}>
                <span class="kavo-browser__agent-badge" aria-label={translate("hub.browser.agent.tab_badge")} title={translate("hub.browser.agent.tab_badge")}>
                  <Icon name="spark" size={11} aria-hidden="true" />
                </span>
              </Show>
              <span class="kavo-browser__tab-title">{tabLabel(tab)}</span>
              <button
                type="button"
                class="kavo-browser__tab-close"
                title={translate("hub.browser.tab.close.title")}
                aria-label={translate("hub.browser.tab.close.aria", {
                  title: tabTitleText(tab.title) || translate("hub.browser.tab.close.aria_fallback"),
                })}
                onClick={(e) => {
                  e.stopPropagation();
                  props.closeTab(tab.id);
                }}
                onKeyDown={(e) => e.stopPropagation()}
              >
                <Icon name="close" size={11} aria-hidden="true" />
              </button>
            </div>
          )}
        </For>
        <button
          type="button"
          class="kavo-browser__new-tab"
          title={translate("hub.browser.tab.new.title")}
          aria-label={translate("hub.browser.tab.new.aria")}
          onClick={() => props.newTab()}
        >
          <Icon name="plus" size={13} aria-hidden="true" />
        </button>
      </div>
      <Show when={tabMenu()}>
        {(m) => (
          <Popover
            anchor={{ x: m().x, y: m().y }}
            size={{ width: 170, height: 84 }}
            margin={8}
            menu
            role="menu"
            aria-label={translate("hub.browser.tab.menu.aria")}
            class="kavo-browser__tab-menu"
            onClose={() => setTabMenu(null)}
          >
            <button
              type="button"
              role="menuitem"
              data-tab-action="duplicate"
              disabled={!canDuplicate(m().id)}
              onClick={() => {
                const id = m().id;
                setTabMenu(null);
                props.duplicateTab?.(id);
              }}
            >
              {translate("hub.browser.tab.duplicate")}
            </button>
            <button
              type="button"
              role="menuitem"
              data-tab-action="close"
              onClick={() => {
                const id = m().id;
                setTabMenu(null);
                props.closeTab(id);
              }}
            >
              {translate("hub.browser.tab.close.title")}
            </button>
          </Popover>
        )}
      </Show>
      <div class="kavo-browser__toolbar" role="toolbar" aria-label={translate("hub.browser.toolbar.aria")}>
        <button type="button" disabled={!canNavigate()} title={translate("hub.browser.nav.back.title")} aria-label={translate("hub.browser.nav.back.aria")} onClick={() => props.back()}>
          <Icon name="back" size={14} aria-hidden="true" />
        </button>
        <button type="button" disabled={!canNavigate()} title={translate("hub.browser.nav.forward.title")} aria-label={translate("hub.browser.nav.forward.aria")} onClick={() => props.forward()}>
          <Icon name="fwd" size={14} aria-hidden="true" />
        </button>
        <button type="button" title={translate("hub.browser.nav.reload.title")} aria-label={translate("hub.browser.nav.reload.aria")} onClick={() => props.reload()}>
          <Icon name="refresh" size={14} aria-hidden="true" />
        </button>
        <label class="kavo-browser__address" classList={{ "is-blocked": status() === "blocked" }}>
          <Icon name="shield" size={13} class={status() === "blocked" ? "is-red" : "is-lime"} aria-hidden="true" />
          <input
            ref={addressField}
            type="text"
            aria-label={translate("hub.browser.address.aria")}
            placeholder={translate("hub.browser.address.placeholder")}
            spellcheck={false}
            autocomplete="off"
            autocorrect="off"
            autocapitalize="off"
            value={draft()}
            onFocus={(e) => e.currentTarget.select()}
            onInput={(e) => setDraft(e.currentTarget.value)}
            onKeyDown={onAddressKey}
            data-browser-address
          />
        </label>
        <Chip tone={chip().tone} data-browser-status={status()}>
          {chip().text}
        </Chip>
        <button type="button" title={translate("hub.browser.nav.copy_url.title")} aria-label={translate("hub.browser.nav.copy_url.aria")} onClick={() => props.copyUrl()}>
          <Icon name="copy" size={14} aria-hidden="true" />
        </button>
        <button type="button" title={translate("hub.browser.nav.open_external.title")} aria-label={translate("hub.browser.nav.open_external.aria")} onClick={() => props.openExternal()}>
          <Icon name="ext" size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          title={translate("hub.browser.nav.permissions.title")}
          aria-label={translate("hub.browser.nav.permissions.aria")}
          aria-controls={BROWSER_PERMISSIONS_FOLDOUT_ID}
          onClick={() => toggleBrowserPermissionsFoldout()}
        >
          <Icon name="settings" size={14} aria-hidden="true" />
        </button>
        <Show when={props.addSource}>
          <button
            type="button"
            data-testid="browser-add-source"
            data-state={addButtonState()}
            disabled={!isHttps()}
            aria-disabled={saved() || addState() === "pending" ? "true" : undefined}
            title={addError() || translate(saved() ? "hub.browser.nav.add_source.saved.title" : "hub.browser.nav.add_source.title")}
            aria-label={addError() || translate(saved() ? "hub.browser.nav.add_source.saved.aria" : "hub.browser.nav.add_source.aria")}
            onClick={() => void addSource()}
          >
            <Icon name={saved() ? "check" : "plus"} size={14} class={saved() ? "is-lime" : addState() === "error" ? "is-amber" : undefined} aria-hidden="true" />
          </button>
        </Show>
      </div>
      <div class="kavo-browser__host" ref={hostArea} classList={{ "is-active": status() === "embedded" }} data-browser-host>
        <Show when={status() === "idle" && !openable()}>
          <div class="kavo-browser__panel" data-browser-panel="new-tab">
            <ClassicOrb state="browsing" size={36} />
            <strong>{translate("hub.browser.newtab.heading")}</strong>
            <p>{translate("hub.browser.newtab.body")}</p>
            <Button variant="secondary" size="sm" onClick={() => addressField.focus()}>
              {translate("hub.browser.newtab.focus_address")}
            </Button>
          </div>
        </Show>
        <Show when={status() === "blocked" && internal()}>
          <div class="kavo-browser__panel kavo-browser__panel--warn" data-browser-panel="internal">
            <Icon name="shield" size={28} aria-hidden="true" />
            <strong>{translate("hub.browser.state.internal.title")}</strong>
            <p>{translate("hub.browser.state.internal.body")}</p>
            <code dir="ltr">{active()?.url}</code>
          </div>
        </Show>
        <Show when={status() === "blocked" && !internal() && !openable()}>
          <div class="kavo-browser__panel kavo-browser__panel--error" data-browser-panel="blocked">
            <Icon name="shield" size={28} aria-hidden="true" />
            <strong>{translate("hub.browser.state.blocked.title")}</strong>
            <p data-browser-reason>{fallbackReasonText(active()?.fallbackReason) || translate("hub.browser.state.blocked.body")}</p>
            <code dir="ltr">{active()?.url ?? active()?.path}</code>
          </div>
        </Show>
        <Show when={status() === "blocked" && !internal() && openable()}>
          <div class="kavo-browser__panel kavo-browser__panel--error" data-browser-panel="engine-failed">
            <Icon name="shield" size={28} aria-hidden="true" />
            <strong>{translate("hub.browser.state.engine_failed.title")}</strong>
            <p data-browser-reason>{fallbackReasonText(active()?.fallbackReason) || translate("hub.browser.state.engine_failed.body")}</p>
            <code dir="ltr">{active()?.url}</code>
          </div>
        </Show>
        <Show when={status() === "opening"}>
          <div class="kavo-browser__panel" data-browser-panel="loading">
            <Icon name="refresh" size={28} aria-hidden="true" />
            <strong>{translate("hub.browser.state.loading.title", { host: active()?.host || translate("hub.browser.state.loading.host_fallback") })}</strong>
            <p>{translate("hub.browser.state.loading.body")}</p>
            <code dir="ltr">{openable()}</code>
          </div>
        </Show>
        <Show when={(status() === "preview" || status() === "external") && openable()}>
          <div class="kavo-browser__panel" data-browser-panel="loaded">
            <Icon name="globe" size={28} aria-hidden="true" />
            <strong dir="ltr">{active()?.host}</strong>
            <span>{tabTitleText(active()?.title)}</span>
            <p>{translate(status() === "external" ? "hub.browser.loaded.external" : "hub.browser.loaded.preview")}</p>
            <code dir="ltr">{openable()}</code>
            <div class="kavo-browser__panel-actions">
              <Button variant="secondary" size="sm" onClick={() => props.openExternal()}>
                {translate("hub.browser.loaded.open_external")}
              </Button>
              <Button variant="secondary" size="sm" onClick={() => props.copyUrl()}>
                {translate("hub.browser.loaded.copy_url")}
              </Button>
              <Button variant="secondary" size="sm" onClick={() => props.reload()}>
                {translate("hub.browser.loaded.reload")}
              </Button>
            </div>
          </div>
        </Show>
      </div>
      <BrowserPermissionsFoldout policy={policy()} setMode={props.setMode} audit={props.audit} onToggle={report} />
    </div>
  );
}
