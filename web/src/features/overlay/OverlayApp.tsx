import { createEffect, createMemo, createSignal, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { hasNativeShell, listen, type Unlisten } from "../../native/bridge";
import { onMoved } from "../../native/window";
import {
  agentCompanionId,
  agentOverlaySize,
  reloadCompanionPrefs,
  setAgentOverlaySize,
} from "../appearance/companions.store";
import { reloadTransitionPrefs, TRANSITION_PREFS_KEY, transitionSpeed } from "../appearance/transitionPrefs.store";
import type { VisualHandle } from "../companion/players";
import {
  COMPANION_STATE_NUMBER,
  phaseToVisualState,
  visualForState,
  type CompanionState,
  type OverlayVisuals,
  type VisualDescriptor,
} from "../companion/visuals";
import { askComboLabel, HOTKEY_SETTINGS_EVENT, reloadHotkeyPrefs } from "../hotkeys/hotkeys.store";
import { hotkeyOffHint, useHotkeyStatus } from "../hotkeys/hotkeyStatus";
import { activeSession } from "../sessions/sessions.store";
import {
  answerMetadata,
  lastError,
  partialTranscript,
  questionText,
  responseText,
  turnPhase,
  wsStatus,
} from "../turn/turn.store";
import { OverlayCompactCard } from "./OverlayCompactCard";
import { createOrbCrossfade } from "./orbCrossfade";
import { OverlayOrb, type ImportedCompanion } from "./OverlayOrb";
import {
  autoCollapseSeconds,
  OVERLAY_SETTINGS_EVENT,
  overlayExpanded,
  overlayPosition,
  overlayTextVolume,
  overlayVisible,
  reloadOverlayPrefs,
  setOverlayExpanded,
  voiceOnlyMode,
} from "./overlayPrefs.store";
import {
  autoCollapseDelayMs,
  clampOverlaySize,
  gameLabel,
  HINT_WINDOW_MS,
  hintStart,
  isTurnActive,
  nextNotice,
  NOTICE_LIFETIME_MS,
  noticeExpires,
  noticeTextKey,
  overlayAnswerText,
  overlayLiveState,
  questionLine,
  readNotice,
  type AgentBrowserNotice,
} from "./overlayState";
import {
  getLogicalRect,
  restoreOverlayWindowPosition,
  saveOverlayWindowPosition,
  setOverlayInteractiveRect,
  startOverlayDrag,
} from "./overlayWindow";

export const OVERLAY_SIZE_EVENT = "kavo://overlay-size";
export const OVERLAY_COMPANION_EVENT = "kavo://overlay-companion";
export const AGENT_BROWSER_EVENT = "kavo://agent-browser";
export const DEBUG_ORB_STATE_KEY = "kavo.debug_orb_state";
export const DEV_BOUNDS_KEY = "kavo.overlay.dev_bounds";

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function record(v: unknown): Record<string, unknown> | null {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

function isPrimaryPress(e: PointerEvent): boolean {
  return e.button === 0 && !e.ctrlKey && !e.metaKey;
}

/** The overlay window's root: the orb and its answer card in one corner of a transparent stage. */
export function OverlayApp(): JSX.Element {
  const startedAt = Date.now();
  const query = new URLSearchParams(typeof location === "undefined" ? "" : location.search);
  const demo = query.get("demo") === "1";
  const devBounds = query.get("dev_bounds") === "1" || readStorage(DEV_BOUNDS_KEY) === "1";

  const [expanded, setExpanded] = createSignal(demo || overlayExpanded());
  const [dismissed, setDismissed] = createSignal(false);
  const [hintOver, setHintOver] = createSignal(false);
  // What the hub stored for the agents and the fade, as it is now.
  reloadCompanionPrefs();
  reloadTransitionPrefs();
  const agentId = createMemo(() => activeSession().agentId);
  const [orbSize, setOrbSize] = createSignal(agentOverlaySize(agentId()));
  const [companionId, setCompanionId] = createSignal(query.get("companion") || agentCompanionId(agentId()));
  const [imported, setImported] = createSignal<ImportedCompanion | null>(null);
  // Another agent brings its own size and companion, read fresh from storage.
  createEffect(
    on(
      agentId,
      (id) => {
        reloadCompanionPrefs();
        setOrbSize(agentOverlaySize(id));
        setCompanionId(query.get("companion") || agentCompanionId(id));
        setImported(null);
      },
      { defer: true },
    ),
  );
  const [notice, setNotice] = createSignal<AgentBrowserNotice | null>(null);
  let riveHandle: VisualHandle | null = null;
  let lottieHandle: VisualHandle | null = null;
  const [handleTick, setHandleTick] = createSignal(0);

  const visible = () => demo || overlayVisible();
  const liveState = createMemo(() =>
    demo ? "speaking" : overlayLiveState({ wsStatus: wsStatus(), lastError: lastError(), turnPhase: turnPhase() }),
  );
  const visualState = createMemo(() => phaseToVisualState(liveState()));
  const answer = createMemo(() =>
    overlayAnswerText(responseText(), answerMetadata(), overlayTextVolume(), activeSession().voiceCoverage),
  );
  const question = () => questionLine(questionText(), partialTranscript());

  // How often each visual state was entered picks sequential variants.
  const entered = new Map<string, number>();
  const [entries, setEntries] = createSignal(0);
  createEffect(
    on(visualState, (state) => {
      entered.set(state, (entered.get(state) ?? 0) + 1);
      setEntries((n) => n + 1);
    }),
  );
  const wanted = createMemo((): VisualDescriptor => {
    entries();
    const state = visualState();
    const v = visualForState(activeSession().overlayVisuals as OverlayVisuals, state, (entered.get(state) ?? 1) - 1);
    return { kind: v.kind, ref: v.ref };
  });
  const crossfade = createOrbCrossfade(wanted, transitionSpeed, undefined, visible);
  const orbState = () => readStorage(DEBUG_ORB_STATE_KEY) || visualState();
  const sessionCharacter = (): VisualDescriptor | null => {
    const c = activeSession().characterVisual as (VisualDescriptor & { speed?: number }) | null;
    return c && (c.kind === "rive" || c.kind === "lottie") && typeof c.ref === "string" && c.ref !== "" ? c : null;
  };

  // Characters follow the visual state, the session's speed and the transition speed.
  createEffect(() => {
    handleTick();
    const state = visualState();
    const speed = (activeSession().characterVisual as { speed?: unknown } | null)?.speed;
    const factor = (typeof speed === "number" && Number.isFinite(speed) ? speed : 1) * transitionSpeed();
    const number = state === "offline" ? undefined : COMPANION_STATE_NUMBER[state as CompanionState];
    if (riveHandle) {
      riveHandle.setSpeed(factor);
      if (number !== undefined) riveHandle.setState(number);
    }
    if (lottieHandle) {
      lottieHandle.setSpeed(factor);
      if (state !== "offline") lottieHandle.setState(state);
    }
  });
  const takeRive = (h: VisualHandle) => {
    riveHandle = h;
    lottieHandle = null;
    setHandleTick((n) => n + 1);
  };
  const takeLottie = (h: VisualHandle) => {
    lottieHandle = h;
    riveHandle = null;
    setHandleTick((n) => n + 1);
  };

  // Automatic expansion: a turn in progress or a new answer opens the card.
  const suppressAuto = () => !demo && voiceOnlyMode();
  createEffect(
    on(
      liveState,
      (state) => {
        if (state !== "idle" && state !== "offline" && !suppressAuto()) setExpanded(true);
      },
      { defer: true },
    ),
  );
  createEffect(
    on(
      answer,
      (text) => {
        if (text !== "" && !suppressAuto() && !expanded()) setExpanded(true);
      },
      { defer: true },
    ),
  );

  // Automatic collapse once the turn is over; not stored.
  let collapseTimer: ReturnType<typeof setTimeout> | undefined;
  createEffect(() => {
    if (collapseTimer !== undefined) clearTimeout(collapseTimer);
    collapseTimer = undefined;
    const delay = autoCollapseDelayMs({
      demo,
      expanded: expanded(),
      visible: visible(),
      autoCollapseSeconds: autoCollapseSeconds(),
      turnPhase: turnPhase(),
      liveState: liveState(),
    });
    if (delay !== null) collapseTimer = setTimeout(() => setExpanded(false), delay);
  });

  // The hint shows for a while after the session starts, until the first turn;
  // edits of the same session record leave it alone.
  const sessionId = createMemo(() => activeSession().sessionId);
  let hintTimer: ReturnType<typeof setTimeout> | undefined;
  createEffect(
    on(
      sessionId,
      () => {
        setDismissed(false);
        setHintOver(false);
        if (hintTimer !== undefined) clearTimeout(hintTimer);
        hintTimer = undefined;
        const remaining = HINT_WINDOW_MS - (Date.now() - hintStart(activeSession().createdAt, startedAt));
        if (remaining <= 0) setHintOver(true);
        else hintTimer = setTimeout(() => setHintOver(true), remaining);
      },
    ),
  );
  createEffect(() => {
    if (isTurnActive(turnPhase())) setDismissed(true);
  });
  const showHint = () => !expanded() && !dismissed() && wsStatus() !== "disconnected" && !hintOver();
  const hotkeyStatus = useHotkeyStatus();

  // A notice of another session leaves with the session change.
  let noticeTimer: ReturnType<typeof setTimeout> | undefined;
  const keepNotice = (n: AgentBrowserNotice | null) => {
    if (noticeTimer !== undefined) clearTimeout(noticeTimer);
    noticeTimer = undefined;
    setNotice(n);
    if (n && noticeExpires(n)) noticeTimer = setTimeout(() => setNotice(null), NOTICE_LIFETIME_MS);
  };
  createEffect(
    on(
      sessionId,
      (sessionId) => {
        const n = notice();
        if (n && n.sessionId !== "" && sessionId !== "" && n.sessionId !== sessionId) keepNotice(null);
      },
      { defer: true },
    ),
  );

  // The interactive corner, reported to the native click-through.
  let corner: HTMLDivElement | undefined;
  let mounted = true;
  let pendingFrame: number | undefined;
  const reportInteractiveRect = () => {
    if (pendingFrame !== undefined) return;
    pendingFrame = requestAnimationFrame(() => {
      pendingFrame = undefined;
      if (!mounted) return;
      const viewport = { w: window.innerWidth, h: window.innerHeight };
      if (!visible()) void setOverlayInteractiveRect(null, viewport, devBounds);
      else void setOverlayInteractiveRect(getLogicalRect(corner), viewport, devBounds);
    });
  };
  createEffect(
    on([expanded, visible, overlayPosition, orbSize], () => reportInteractiveRect(), { defer: true }),
  );

  const observer = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(() => reportInteractiveRect());
  const cornerRef = (el: HTMLDivElement) => {
    if (corner) observer?.unobserve(corner);
    corner = el;
    observer?.observe(el);
  };

  // The hub writes the transition speed into the shared storage; null = cleared.
  const onStorage = (e: StorageEvent) => {
    if (e.key === TRANSITION_PREFS_KEY || e.key === null) reloadTransitionPrefs();
  };

  const toggle = () => {
    const next = !expanded();
    setExpanded(next);
    if (!demo) setOverlayExpanded(next);
  };

  onMount(() => {
    const html = document.documentElement;
    html.classList.add("kavo-overlay-html");
    document.body.classList.add("kavo-overlay-body");
    const stops: Unlisten[] = [];
    let disposed = false;
    const keep = (p: Promise<Unlisten>) =>
      void p.then(
        (stop) => (disposed ? stop() : stops.push(stop)),
        () => {},
      );
    void restoreOverlayWindowPosition(overlayPosition());
    keep(
      onMoved((position) => {
        void saveOverlayWindowPosition(position);
        if (devBounds) console.log("[overlay] moved to", position.x, position.y);
      }),
    );
    if (hasNativeShell()) {
      keep(listen(OVERLAY_SETTINGS_EVENT, () => reloadOverlayPrefs()));
      keep(listen(HOTKEY_SETTINGS_EVENT, () => reloadHotkeyPrefs()));
      keep(
        listen(OVERLAY_SIZE_EVENT, (e) => {
          const p = record(e.payload);
          if (!p || p.agentId !== activeSession().agentId) return;
          const size = clampOverlaySize(p.size);
          setOrbSize(size);
          // Fresh from storage first, so other agents' sizes written elsewhere are kept.
          reloadCompanionPrefs();
          setAgentOverlaySize(p.agentId, size);
        }),
      );
      keep(
        listen(OVERLAY_COMPANION_EVENT, (e) => {
          const p = record(e.payload);
          if (!p || p.agentId !== activeSession().agentId || typeof p.companionId !== "string") return;
          setCompanionId(p.companionId);
          if (p.kind === "imported-images" || p.kind === "imported-character") {
            setImported({
              kind: p.kind,
              overlayVisuals: (record(p.overlayVisuals) as OverlayVisuals | null) ?? null,
              characterVisual: (record(p.characterVisual) as VisualDescriptor | null) ?? null,
            });
          } else setImported(null);
        }),
      );
      keep(
        listen(AGENT_BROWSER_EVENT, (e) => {
          const n = readNotice(e.payload);
          if (!n) return;
          const next = nextNotice(notice(), n, activeSession().sessionId);
          if (next !== notice()) keepNotice(next);
        }),
      );
    }
    window.addEventListener("resize", reportInteractiveRect);
    window.addEventListener("storage", onStorage);
    reportInteractiveRect();

    onCleanup(() => {
      disposed = true;
      mounted = false;
      for (const stop of stops.splice(0)) stop();
      observer?.disconnect();
      window.removeEventListener("resize", reportInteractiveRect);
      window.removeEventListener("storage", onStorage);
      if (pendingFrame !== undefined) cancelAnimationFrame(pendingFrame);
      for (const t of [collapseTimer, hintTimer, noticeTimer]) if (t !== undefined) clearTimeout(t);
      void setOverlayInteractiveRect(null, undefined, devBounds);
      html.classList.remove("kavo-overlay-html");
      document.body.classList.remove("kavo-overlay-body");
    });
  });

  return (
    <div
      class={devBounds ? "concept-overlay-stage is-dev-bounds" : "concept-overlay-stage"}
      data-position={overlayPosition()}
    >
      <Show when={visible() && notice()}>
        {(n) => (
          <div class="concept-agent-notice" role="status" aria-live="polite">
            {translate(noticeTextKey(n()), { host: n().host })}
          </div>
        )}
      </Show>
      <Show when={visible()}>
        <div class="concept-overlay-corner" ref={cornerRef} data-overlay-interactive="">
          <Show when={expanded() && !demo}>
            <OverlayCompactCard
              liveState={liveState()}
              agentName={activeSession().agentName}
              gameLabel={gameLabel(activeSession())}
              question={question()}
              answer={answer()}
              askCombo={askComboLabel()}
              onHeadPress={(e) => {
                if (isPrimaryPress(e)) void startOverlayDrag();
              }}
            />
          </Show>
          <button
            type="button"
            class="concept-overlay-orb-button"
            aria-label={translate("popup.orb.aria_label")}
            aria-expanded={expanded()}
            onPointerDown={(e) => {
              if (isPrimaryPress(e)) void startOverlayDrag();
            }}
            onClick={toggle}
          >
            <OverlayOrb
              size={orbSize()}
              visualState={visualState()}
              orbState={orbState()}
              layers={crossfade.layers()}
              companionId={companionId()}
              imported={imported()}
              sessionCharacter={sessionCharacter()}
              showHint={showHint()}
              askCombo={askComboLabel()}
              hotkeysOff={hotkeyOffHint(hotkeyStatus())}
              onRiveHandle={takeRive}
              onLottieHandle={takeLottie}
            />
          </button>
        </div>
      </Show>
    </div>
  );
}
