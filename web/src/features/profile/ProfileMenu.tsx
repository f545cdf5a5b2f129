// The hub's account and settings popover: who is signed in, the plan and wallet,
// the personal settings, and the billing and sign-out actions.
import { createEffect, createSignal, onCleanup, onMount, Show, type JSX } from "solid-js";
import { WEB_LOGIN_URL } from "../../config/buildSettings";
import { translate as t } from "../../i18n/translate";
import { appVersion } from "../../native/appInfo";
import { Icon } from "../../ui/icons";
import { Popover } from "../../ui/Popover";
import type { LoadStatus, MeData, Subscription, Wallet } from "../account/account";
import { BILLING_URL, meState, refreshSubscription, subscriptionState, walletState } from "../account/account.store";
import { OverlaySettingsPanel } from "../appearance/OverlaySettingsPanel";
import { SkinPicker } from "../appearance/SkinPicker";
import { currentUser, signOut, type AuthUser } from "../auth/auth.store";
import { openBillingPortal, openBillingUrl } from "../billing/billingActions";
import { PromoCodeForm } from "../billing/PromoCodeForm";
import { HotkeysSection } from "../hotkeys/HotkeysSection";
import { setVoiceAnswersFromMenu } from "../workspace/answerStyle";
import { AnswerLanguagePicker } from "./AnswerLanguagePicker";
import { profileLinks } from "./profileLinks";
import { buildMarker, profileDisplay, subscriptionLine } from "./profileModel";
import { UserAliasEditor } from "./UserAliasEditor";
import "./profile.css";

export const POPOVER_WIDTH = 340;
export const POPOVER_MAX_HEIGHT = 640;
const ITEM_SELECTOR = '[role="menuitem"]:not([disabled])';

/** The billing history page of the web login site; the fixed billing page when that site is not set. */
export function billingHistoryUrl(base: string = WEB_LOGIN_URL): string {
  const site = base.trim().replace(/\/+$/, "");
  return site === "" ? BILLING_URL : `${site}/billing`;
}

export interface ProfileMenuProps {
  variant?: "sidebar" | "topbar";
  me?: () => LoadStatus<MeData>;
  wallet?: () => LoadStatus<Wallet>;
  subscription?: () => LoadStatus<Subscription | null>;
  user?: () => AuthUser | null;
}

function Avatar(props: { url: string | null; initials: string }): JSX.Element {
  return (
    <Show when={props.url} fallback={<span class="profile-initials">{props.initials}</span>}>
      {(url) => <img class="profile-avatar" src={url()} alt="" />}
    </Show>
  );
}

export function ProfileMenu(props: ProfileMenuProps): JSX.Element {
  const sidebar = () => props.variant === "sidebar";
  const me = () => (props.me ?? meState)();
  const wallet = () => (props.wallet ?? walletState)();
  const subscription = () => (props.subscription ?? subscriptionState)();
  const view = () => profileDisplay(me(), wallet(), (props.user ?? currentUser)());
  const subLine = () => subscriptionLine(subscription());

  const [open, setOpen] = createSignal(false);
  const [focusFirst, setFocusFirst] = createSignal(false);
  const [message, setMessage] = createSignal<string | null>(null);
  const [portalBusy, setPortalBusy] = createSignal(false);
  const [historyBusy, setHistoryBusy] = createSignal(false);
  const [version, setVersion] = createSignal<string | null>(null);
  const [anchor, setAnchor] = createSignal({ x: 0, y: 0 });
  let trigger!: HTMLButtonElement;
  let pressOnTrigger = false;

  const height = () => Math.min(POPOVER_MAX_HEIGHT, Math.max(200, (globalThis.innerHeight ?? 800) - 16));

  const place = () => {
    const r = trigger.getBoundingClientRect();
    setAnchor(sidebar() ? { x: r.left, y: r.top - height() - 6 } : { x: r.right - POPOVER_WIDTH, y: r.bottom + 6 });
  };

  const show = (first: boolean) => {
    place();
    setFocusFirst(first);
    setOpen(true);
    if (!props.subscription) void refreshSubscription();
  };

  // A press on the trigger is its own toggle, not a press outside the popover.
  const notePress = (e: Event) => {
    pressOnTrigger = e.target instanceof Node && trigger.contains(e.target);
  };
  onMount(() => {
    document.addEventListener("pointerdown", notePress, true);
    void appVersion().then(
      (v) => setVersion(v),
      () => {},
    );
  });
  onCleanup(() => document.removeEventListener("pointerdown", notePress, true));

  createEffect(() => profileLinks.setPaneSuppressed(open()));
  onCleanup(() => profileLinks.setPaneSuppressed(false));

  const close = () => {
    if (pressOnTrigger) return;
    setOpen(false);
  };

  const onPanelKey = (e: KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const target = e.target as HTMLElement | null;
    if (target && /^(INPUT|SELECT|TEXTAREA)$/.test(target.tagName)) return;
    const items = [...(e.currentTarget as HTMLElement).querySelectorAll<HTMLElement>(ITEM_SELECTOR)];
    if (items.length === 0) return;
    e.preventDefault();
    const at = items.indexOf(document.activeElement as HTMLElement);
    const next = at < 0 ? 0 : e.key === "ArrowDown" ? (at + 1) % items.length : (at - 1 + items.length) % items.length;
    items[next]!.focus();
  };

  const managePortal = async () => {
    if (portalBusy()) return;
    setPortalBusy(true);
    try {
      setMessage((await openBillingPortal()).message);
    } finally {
      setPortalBusy(false);
    }
  };

  const openHistory = async () => {
    if (historyBusy()) return;
    setHistoryBusy(true);
    try {
      const result = await openBillingUrl(billingHistoryUrl());
      if (!result.ok) setMessage(t("hub.billing.history.open_failed"));
    } finally {
      setHistoryBusy(false);
    }
  };

  const doSignOut = async () => {
    await signOut();
    pressOnTrigger = false;
    setOpen(false);
  };

  const triggerLabel = () =>
    t(sidebar() ? "hub.profile_menu.trigger.sidebar.aria" : "hub.profile_menu.trigger.topbar.aria", { email: view().email });

  return (
    <div class={sidebar() ? "profile-menu profile-menu--sidebar" : "profile-menu"}>
      <button
        ref={trigger}
        type="button"
        class="profile-menu-trigger"
        data-profile-menu-trigger=""
        aria-label={triggerLabel()}
        aria-haspopup="true"
        aria-expanded={open()}
        onClick={() => {
          pressOnTrigger = false;
          if (open()) setOpen(false);
          else show(false);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" && !open()) {
            e.preventDefault();
            show(true);
          }
        }}
      >
        <Avatar url={view().avatarUrl} initials={view().initials} />
        <Show when={sidebar()}>
          <span class="profile-menu-trigger-text">
            <span class="profile-menu-trigger-name">{view().displayName || view().email}</span>
            <span class="profile-menu-trigger-meta">
              {view().planLabel} · {view().walletLabel}
            </span>
          </span>
          <Icon name="settings" size={16} aria-hidden="true" />
        </Show>
      </button>
      <Show when={sidebar() && buildMarker()}>
        <span class="profile-build-marker" aria-hidden="true">
          {buildMarker()}
        </span>
      </Show>
      <Show when={open()}>
        <Popover
          anchor={anchor()}
          size={{ width: POPOVER_WIDTH, height: height() }}
          margin={8}
          class="profile-popover"
          role="dialog"
          aria-label={t("hub.profile_menu.aria")}
          data-profile-popover=""
          initialFocus={focusFirst() ? ITEM_SELECTOR : undefined}
          style={{ width: `${POPOVER_WIDTH}px`, "max-height": `${height()}px` }}
          onClose={close}
        >
          <div class="profile-popover-body" on:keydown={onPanelKey}>
            <header class="profile-head">
              <Avatar url={view().avatarUrl} initials={view().initials} />
              <div class="profile-head-text">
                <strong class="profile-name">{view().displayName || view().email}</strong>
                <span class="profile-email">{view().email}</span>
                <span class="profile-plan" data-profile-plan="">
                  {view().planLabel}
                </span>
                <Show when={subLine()}>
                  {(line) => (
                    <span class={line().cancelling ? "profile-subscription is-warning" : "profile-subscription"}>
                      {line().text}
                    </span>
                  )}
                </Show>
                <span class="profile-wallet" data-profile-wallet="">
                  {view().walletLabel}
                </span>
              </div>
            </header>
            <UserAliasEditor />
            <Show when={view().backendUnavailable}>
              <p class="profile-warning" role="status">
                {t("hub.profile_menu.warning.backend_offline")}
              </p>
            </Show>
            <Show when={view().authExpired}>
              <p class="profile-warning" role="status">
                {t("hub.profile_menu.warning.auth_expired")}
              </p>
            </Show>
            <Show when={message()}>
              <p class="profile-message" role="status" data-profile-message="">
                {message()}
              </p>
            </Show>
            <HotkeysSection />
            <SkinPicker />
            <OverlaySettingsPanel setVoiceAnswers={(enabled) => setVoiceAnswersFromMenu(enabled)} />
            <Show when={!view().authExpired}>
              <AnswerLanguagePicker me={me} />
              <PromoCodeForm signedIn={true} toast={(key, vars) => profileLinks.toast(key, vars)} />
            </Show>
            <div class="profile-actions">
              <button
                type="button"
                role="menuitem"
                data-profile-action="manage_billing"
                disabled={portalBusy()}
                onClick={() => void managePortal()}
              >
                {portalBusy() ? t("hub.profile_menu.action.opening") : t("hub.profile_menu.action.manage_billing")}
              </button>
              <button
                type="button"
                role="menuitem"
                data-profile-action="billing_history"
                disabled={historyBusy()}
                onClick={() => void openHistory()}
              >
                {historyBusy() ? t("hub.profile_menu.action.opening") : t("hub.billing.history")}
              </button>
              <button type="button" role="menuitem" data-profile-action="sign_out" onClick={() => void doSignOut()}>
                {t("hub.profile_menu.action.sign_out")}
              </button>
            </div>
            <Show when={version()}>
              {(v) => <p class="profile-version">{t("hub.profile_menu.version", { version: v() })}</p>}
            </Show>
          </div>
        </Popover>
      </Show>
    </div>
  );
}
