// Display texts of the permission reason codes: the agent cards, tab refusals and the audit list.
import { translate, type TranslationKey } from "../../i18n/translate";

const REASON_KEYS: Readonly<Record<string, TranslationKey>> = {
  no_openable_http_url: "hub.browser.permission.reason.no_openable_http_url",
  agent_browser_disabled: "hub.browser.permission.reason.agent_browser_disabled",
  manual_approval_required: "hub.browser.permission.reason.manual_approval_required",
  domain_not_allowed: "hub.browser.permission.reason.domain_not_allowed",
  agent_readonly_allowed: "hub.browser.permission.reason.agent_readonly_allowed",
  external_open_requires_user: "hub.browser.permission.reason.external_open_requires_user",
  request_expired: "hub.browser.permission.reason.request_expired",
  rate_limited: "hub.browser.permission.reason.rate_limited",
  superseded: "hub.browser.permission.reason.superseded",
  user_rejected: "hub.browser.permission.reason.user_rejected",
  user_approved: "hub.browser.permission.reason.user_approved",
  unsupported_protocol: "hub.browser.permission.reason.unsupported_protocol",
  feature_disabled: "hub.browser.permission.reason.feature_disabled",
  host_mismatch: "hub.browser.permission.reason.host_mismatch",
  pending_overflow: "hub.browser.permission.reason.pending_overflow",
  empty: "hub.browser.permission.reason.url_empty",
  too_long: "hub.browser.permission.reason.url_too_long",
  scheme_not_http: "hub.browser.permission.reason.url_scheme_not_http",
  malformed: "hub.browser.permission.reason.url_malformed",
  userinfo_present: "hub.browser.permission.reason.url_userinfo_present",
  private_host: "hub.browser.permission.reason.url_private_host",
  ip_literal: "hub.browser.permission.reason.url_ip_literal",
  session_gone: "hub.browser.permission.reason.session_gone",
  native_open_failed: "hub.browser.permission.reason.native_open_failed",
  client_not_ready: "hub.browser.permission.reason.client_not_ready",
  malformed_request: "hub.browser.permission.reason.malformed_request",
  executor_failed: "hub.browser.permission.reason.executor_failed",
  unanswered: "hub.browser.permission.reason.unanswered",
  url_not_in_sources: "hub.browser.permission.reason.url_not_in_sources",
  url_from_cache: "hub.browser.permission.reason.url_from_cache",
  pane_unavailable: "hub.browser.permission.reason.pane_unavailable",
};

/** The browser panel's entries on top of the card table. */
const PANEL_KEYS: Readonly<Record<string, TranslationKey>> = {
  ...REASON_KEYS,
  explicit_user_action: "hub.browser.permission.reason.user_action",
  user_initiated: "hub.browser.permission.reason.user_action",
  clipboard_unavailable: "hub.browser.audit.clipboard_unavailable",
};

const FALLBACK: TranslationKey = "hub.browser.permission.reason.fallback";

export function browserPermissionReasonKey(code: string): TranslationKey | undefined {
  return Object.hasOwn(REASON_KEYS, code) ? REASON_KEYS[code] : undefined;
}

export function browserPermissionReasonText(code: string): string {
  const key = browserPermissionReasonKey(code);
  const text = key ? translate(key) : "";
  return text !== "" ? text : translate(FALLBACK);
}

/** The panel's text for a code it knows, or undefined. */
export function browserReasonText(code: string): string | undefined {
  return Object.hasOwn(PANEL_KEYS, code) ? translate(PANEL_KEYS[code]!) : undefined;
}

/** Text of a permission decision (and of a tab's refusal): known text, else the code spelled out. */
export function permissionDecisionText(reason: string | null | undefined): string {
  if (reason) {
    const known = browserReasonText(reason);
    if (known !== undefined) return known;
  }
  return (reason || translate(FALLBACK)).replaceAll("_", " ");
}

/** Text of a stored fallback reason: a reason code's text, else the reason itself. */
export function fallbackReasonText(reason: unknown): string {
  if (typeof reason !== "string" || reason === "") return "";
  return browserReasonText(reason) ?? reason;
}

export function modeLabel(mode: string): string {
  if (mode === "allow_readonly") return translate("hub.browser.permission.mode.readonly");
  if (mode === "ask") return translate("hub.browser.permission.mode.ask");
  return translate("hub.browser.permission.mode.off");
}
