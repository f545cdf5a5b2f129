// The workspace's chat column: the head, the thread of the session, the live turn and the composer.
import "./chat.css";
import { createEffect, createMemo, createSignal, For, on, onCleanup, onMount, Show, untrack, type Accessor, type JSX } from "solid-js";
import { translate } from "../../i18n/translate";
import { errorText, hasNativeShell } from "../../native/bridge";
import { enumerateMonitors, type MonitorEntry } from "../../native/commands/screen";
import { formatTime } from "../../ui/dateFormat";
import { Icons } from "../../ui/icons";
import { InlineRichText } from "../../ui/InlineRichText";
import { menuIndexForKey } from "../../ui/menuKeys";
import { StateGlyph } from "../../ui/StateGlyph";
import {
  captureTargetFor,
  monitorMenuLabel,
  type Attachment,
  type ChosenCaptureTarget,
  type RunningCandidate,
} from "../attachments/attachment";
import { buildFileAttachment, captureScreenshotAttachment } from "../attachments/buildAttachment";
import { audioLevelPeak } from "../audio/audioDevices.store";
import { historyHasMore, renderedSessionTurns, requestHistoryPage } from "../history/sessionHistory.store";
import { askComboLabel } from "../hotkeys/hotkeys.store";
import { mergeHubUiPrefs, readHubUiPrefs, type HubUiPrefs } from "../hub/hubPrefs";
import {
  CHAT_STATUS_TEXT_KEYS,
  chatStatusFor,
  chatStatusWord,
  composerPlaceholderKey,
  connectionStatus,
  connectionTone,
  CONNECTION_TEXT_KEYS,
  isCapturePhase,
} from "../sessionList/chatBlocks";
import { collectResizeTargets, createScrollPinning, distanceFromBottom, hasOwnBox, PIN_FOLLOW_FRAMES, PIN_TOLERANCE_PX, STICK_TO_BOTTOM_PX } from "../sessionList/scrollPinning";
import { VoiceLevelMeter } from "../sessionList/VoiceLevelMeter";
import { sessionDisplayTitle, type BehaviorMode, type SessionRecord } from "../sessions/sessionRecord";
import { knownSessions, sendSessionStart } from "../sessions/sessions.store";
import { notifyLocalChange } from "../sync/clientState.store";
import type { SourceCard } from "../turn/sourceCards";
import {
  addAttachmentRows,
  answerMetadata,
  answerSources,
  backendStatusPhase,
  cancelInFlight,
  composerDrafts,
  currentTurnId,
  getComposerDraft,
  inputLimitNotice,
  modelRouteUsed,
  partialTranscript,
  questionText,
  removeComposerDraft,
  responseText,
  sessionTurns,
  setComposerDraft,
  setInputLimitNotice,
  setLastError,
  setQuestionText,
  setTurnAttachments,
  setTurnSessionId,
  startTrace,
  turnAttachments,
  turnPhase,
  turnSessionId,
  voiceGuardMessage,
  wsStatus,
  clearTurnErrors,
} from "../turn/turn.store";
import { cancelVoiceTurn, dictationState, runtimeSttMode, startVoiceTurn } from "../voice/controller";
import { sendControl, sendWs } from "../voice/protocol";
import { dictationError, startMicDictation, stopMicDictation } from "../voice/speechMode";
import { AudioDiagnosticsPanel } from "../workspace/AudioDiagnosticsPanel";
import { shownErrorText } from "../audio/micErrors";
import { liveSourceCards } from "./answerSourceCards";
import { AttachmentChips } from "./AttachmentChips";
import { ATTACH_ACCEPT, ATTACHMENT_ERROR_MS, sortPickedFiles } from "./composerAttachments";
import { HistoryTurn, type SourcesRenderer } from "./HistoryTurn";
import { appendPending, hubTextPressId, sendTypedQuestion, type SendLinks } from "./sendQuestion";

export const FIRST_SHOWN_TURNS = 20;
export const SHOWN_TURNS_STEP = 25;
export const SESSION_ID_COPIED_MS = 1500;
const NO_SESSION_DRAFT_KEY = "__no_session__";

const nextFrame = (fn: () => void): void => {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(fn);
  else setTimeout(fn, 16);
};

export interface ChatGame {
  id: string;
  name: string;
  /** The game's agent text, shown when the session names no agent. */
  agentName?: string;
}

export interface ChatViewProps {
  game?: ChatGame | null;
  session: SessionRecord;
  behaviorMode: BehaviorMode;
  onBehaviorMode?: (mode: BehaviorMode) => void;
  openSourceCard?: (card: SourceCard) => void;
  openAnswerLink?: (href: string) => void;
  chatWidth?: number;
  /** The top running game candidate of the latest detection. */
  runningCandidate?: Accessor<RunningCandidate | null | undefined>;
  /** The answer source chip row; nothing is drawn without one. */
  renderSources?: SourcesRenderer;
  /** The agent-browser ask and denial cards of the session. */
  askCards?: () => JSX.Element;
  /** True while a popover the browser pane would cover is open. */
  paneSuppressed?: Accessor<boolean>;
  writeClipboard?: (text: string) => Promise<void>;
  /** Stand-ins for the native and backend calls (tests). */
  services?: Partial<ChatServices>;
}

export interface ChatServices {
  sendControl(frame: Record<string, unknown>): Promise<void>;
  sendWs(frame: Record<string, unknown>): void;
  sendSessionStart(): Promise<void>;
  enumerateMonitors(): Promise<MonitorEntry[]>;
  captureScreenshot(target: ReturnType<typeof captureTargetFor>): Promise<Attachment>;
  buildFile(file: File): Promise<Attachment>;
  newPressId(): string;
  requestHistoryPage(sessionId: string): Promise<void>;
}

const defaultServices: ChatServices = {
  sendControl: (frame) => sendControl(frame),
  sendWs: (frame) => sendWs(frame),
  sendSessionStart: () => sendSessionStart(),
  enumerateMonitors: () => enumerateMonitors(),
  captureScreenshot: (target) => captureScreenshotAttachment(target),
  buildFile: (file) => buildFileAttachment(file),
  newPressId: () => hubTextPressId(),
  requestHistoryPage: (sessionId) => requestHistoryPage(sessionId),
};

/** The capture target kept in the hub's preferences, when it names a monitor. */
export function storedCaptureTarget(prefs: HubUiPrefs): ChosenCaptureTarget {
  const t = (prefs as Record<string, unknown>).captureTarget;
  if (typeof t === "object" && t !== null && !Array.isArray(t)) {
    const r = t as Record<string, unknown>;
    if (r.kind === "monitor" && typeof r.monitor_index === "number" && Number.isFinite(r.monitor_index)) {
      const out: ChosenCaptureTarget = { kind: "monitor", monitor_index: r.monitor_index };
      if (typeof r.label === "string") out.label = r.label;
      return out;
    }
  }
  return { kind: "auto" };
}

/** The route label of the model the backend used. */
export function routeLabel(route: Record<string, unknown> | null | undefined): string {
  const id = route?.model_id;
  if (typeof id !== "string" || id === "" || id === "free-scout-route" || id === "free scout route") return translate("hub.route.default");
  return id;
}

/** The answer text of the live turn: the structured answer's hub text, else the streamed text. */
function liveAnswerText(): string {
  const hub = answerMetadata()?.structured_answer?.hub_text;
  return typeof hub === "string" && hub.trim() !== "" ? hub : responseText();
}

export function ChatView(props: ChatViewProps): JSX.Element {
  const services = (): ChatServices => ({ ...defaultServices, ...props.services });
  // Updates of the session replace its record; only a new id is a change of session.
  const sessionId = createMemo(() => props.session.sessionId);
  const draftKey = () => sessionId() || NO_SESSION_DRAFT_KEY;
  const draft = () => composerDrafts().get(draftKey()) ?? "";
  const isLive = () => turnSessionId() === sessionId();
  const phase = () => turnPhase();
  const combo = () => askComboLabel();

  const [pending, setPending] = createSignal<Attachment[]>([]);
  const [attachError, setAttachError] = createSignal<string | null>(null);
  const [captureMessage, setCaptureMessage] = createSignal<string | null>(null);
  const [captureMenuOpen, setCaptureMenuOpen] = createSignal(false);
  const [monitors, setMonitors] = createSignal<MonitorEntry[]>([]);
  const [captureBusy, setCaptureBusy] = createSignal(false);
  const [captureTarget, setCaptureTarget] = createSignal<ChosenCaptureTarget>(storedCaptureTarget(readHubUiPrefs()));
  const [questionTime, setQuestionTime] = createSignal<number | null>(null);
  const [feedback, setFeedback] = createSignal<"good" | "bad" | null>(null);
  const [idCopied, setIdCopied] = createSignal(false);
  const query = new URLSearchParams(globalThis.location?.search ?? "");
  const [panelOpen, setPanelOpen] = createSignal(query.get("diagnostics") === "1");
  const [shownTurns, setShownTurns] = createSignal(FIRST_SHOWN_TURNS);

  let thread!: HTMLDivElement;
  let composer: HTMLTextAreaElement | undefined;
  let fileInput!: HTMLInputElement;
  let chevron!: HTMLButtonElement;
  let splitButton!: HTMLDivElement;
  let captureMenu: HTMLDivElement | undefined;

  const timers = new Set<ReturnType<typeof setTimeout>>();
  const later = (ms: number, fn: () => void) => {
    const t = setTimeout(() => {
      timers.delete(t);
      fn();
    }, ms);
    timers.add(t);
    return t;
  };
  onCleanup(() => {
    for (const t of timers) clearTimeout(t);
  });

  // --- the thread ------------------------------------------------------------

  const allTurns = createMemo(() => {
    const live = currentTurnId();
    return renderedSessionTurns(sessionId()).filter((t) => t.turnId !== live);
  });
  const earlierTurns = createMemo(() => allTurns().slice(-shownTurns()));

  const liveQuestion = () => {
    const id = currentTurnId();
    const record = id ? sessionTurns().find((t) => t.turnId === id && t.question !== "") : undefined;
    return record?.question || questionText() || partialTranscript();
  };
  const answerText = () => (isLive() ? liveAnswerText() : "");
  const liveSources = () =>
    liveSourceCards({ hasGame: Boolean(props.session.gameId), answerSources: answerSources(), answerText: answerText(), metadata: answerMetadata() });

  // --- pinning to the bottom -------------------------------------------------

  const pinning = createScrollPinning();
  let followFrames = 0;
  let following = false;
  const scrollToBottom = () => {
    const top = thread.scrollHeight - thread.clientHeight;
    pinning.noteProgrammaticScroll(top);
    thread.scrollTop = top;
  };
  const followStep = () => {
    followFrames -= 1;
    if (!pinning.pinned() || !thread) {
      following = false;
      return;
    }
    if (distanceFromBottom(thread.scrollTop, thread.scrollHeight, thread.clientHeight) > PIN_TOLERANCE_PX) scrollToBottom();
    if (followFrames > 0) nextFrame(followStep);
    else following = false;
  };
  const follow = () => {
    followFrames = PIN_FOLLOW_FRAMES;
    if (following) return;
    following = true;
    nextFrame(followStep);
  };
  const pin = () => {
    pinning.pin();
    follow();
  };

  onMount(() => {
    let targets: Element[] = [];
    let recollect = false;
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(() => pinning.pinned() && follow()) : null;
    const observeTargets = () => {
      if (!resize) return;
      for (const t of targets) resize.unobserve(t);
      targets = [thread, ...collectResizeTargets(thread, hasOwnBox)];
      for (const t of targets) resize.observe(t);
    };
    observeTargets();
    const mutations =
      typeof MutationObserver === "function"
        ? new MutationObserver(() => {
            if (pinning.pinned()) follow();
            if (recollect) return;
            recollect = true;
            nextFrame(() => {
              recollect = false;
              observeTargets();
            });
          })
        : null;
    mutations?.observe(thread, { childList: true, subtree: true, characterData: true });
    onCleanup(() => {
      resize?.disconnect();
      mutations?.disconnect();
    });
    pin();
  });

  const onThreadScroll = () => {
    if (pinning.classifyScroll(thread.scrollTop, thread.scrollHeight, thread.clientHeight) !== "user") return;
    if (thread.scrollTop > STICK_TO_BOTTOM_PX) return;
    const total = allTurns().length;
    const shown = earlierTurns().length;
    if (shown >= total) {
      if (!historyHasMore(sessionId())) return;
      setShownTurns((n) => n + SHOWN_TURNS_STEP);
      void services().requestHistoryPage(sessionId());
      return;
    }
    const before = thread.scrollHeight;
    setShownTurns((n) => n + SHOWN_TURNS_STEP);
    thread.scrollTop += thread.scrollHeight - before;
  };

  // A session change: the thread starts over at the bottom; the panel closes.
  createEffect(
    on(
      sessionId,
      () => {
        setShownTurns(FIRST_SHOWN_TURNS);
        setPanelOpen(false);
        pin();
      },
      { defer: true },
    ),
  );
  // The session's history arriving for the first time.
  let historySeenFor: string | null = null;
  createEffect(() => {
    const id = sessionId();
    if (allTurns().length === 0 || historySeenFor === id) return;
    historySeenFor = id;
    untrack(pin);
  });
  createEffect(
    on(currentTurnId, (id) => {
      setFeedback(null);
      if (id !== null) pin();
    }),
  );
  createEffect(() => {
    if (!isLive()) {
      setQuestionTime(null);
      return;
    }
    if (questionText() !== "") {
      setQuestionTime(Date.now());
      untrack(pin);
    }
  });

  // The backend cut the input short: the truncated text comes back into the composer.
  createEffect(() => {
    const notice = inputLimitNotice();
    if (!notice) return;
    setInputLimitNotice(null);
    if (notice.limit_kind === "text_chars" && typeof notice.truncated_text === "string") {
      setComposerDraft(untrack(draftKey), notice.truncated_text);
      composer?.focus();
    }
  });

  // --- attachments and capture -------------------------------------------------

  const showAttachError = (text: string) => {
    setAttachError(text);
    later(ATTACHMENT_ERROR_MS, () => setAttachError((current) => (current === text ? null : current)));
  };

  const onFilesPicked = async () => {
    const files = Array.from(fileInput.files ?? []);
    fileInput.value = "";
    if (files.length === 0) return;
    const sorted = sortPickedFiles(files);
    if (sorted.error) showAttachError(sorted.error);
    try {
      const built = await Promise.all(sorted.take.map((f) => services().buildFile(f)));
      setPending((list) => appendPending(list, built));
    } catch (e) {
      setLastError(errorText(e));
    }
  };

  const capture = async () => {
    if (captureBusy()) return;
    setCaptureBusy(true);
    setCaptureMenuOpen(false);
    try {
      const shot = await services().captureScreenshot(captureTargetFor(captureTarget(), props.runningCandidate?.()));
      setPending((list) => appendPending(list, [shot]));
      setCaptureMessage(shot.captureWarning ?? null);
    } catch (e) {
      const message = errorText(e);
      setLastError(message);
      setCaptureMessage(translate("hub.chat.capture.failed", { message }));
    } finally {
      setCaptureBusy(false);
    }
  };

  const openCaptureMenu = async () => {
    setCaptureMenuOpen(true);
    if (!hasNativeShell() && !props.services?.enumerateMonitors) return;
    try {
      const list = await services().enumerateMonitors();
      console.info("[capture] monitors:", list.length);
      setMonitors(list);
    } catch (e) {
      console.warn("[capture] enumerate_monitors_cmd failed:", e);
      setCaptureMessage(translate("hub.chat.capture.monitors_failed", { message: errorText(e) }));
      setMonitors([]);
    }
  };
  const closeCaptureMenu = (focusChevron: boolean) => {
    setCaptureMenuOpen(false);
    if (focusChevron) chevron?.focus();
  };
  const chooseTarget = (target: ChosenCaptureTarget) => {
    setCaptureTarget(target);
    mergeHubUiPrefs({ captureTarget: target } as HubUiPrefs, notifyLocalChange);
    closeCaptureMenu(true);
  };
  const isChosen = (target: ChosenCaptureTarget) => {
    const current = captureTarget();
    return target.kind === "auto" ? current.kind === "auto" : current.kind === "monitor" && current.monitor_index === target.monitor_index;
  };
  createEffect(() => {
    if (!captureMenuOpen() || !captureMenu) return;
    const menu = captureMenu;
    queueMicrotask(() => {
      const items = [...menu.querySelectorAll<HTMLElement>('[role="menuitemradio"]')];
      (items.find((i) => i.getAttribute("aria-checked") === "true") ?? items[0])?.focus();
    });
    const outside = (e: Event) => {
      if (e.target instanceof Node && splitButton.contains(e.target)) return;
      setCaptureMenuOpen(false);
    };
    document.addEventListener("mousedown", outside, true);
    onCleanup(() => document.removeEventListener("mousedown", outside, true));
  });
  const onCaptureMenuKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      closeCaptureMenu(true);
      return;
    }
    const items = [...(captureMenu?.querySelectorAll<HTMLElement>('[role="menuitemradio"]') ?? [])];
    const next = menuIndexForKey(e.key, items.indexOf(document.activeElement as HTMLElement), items.length);
    if (next === undefined) return;
    e.preventDefault();
    items[next]!.focus();
  };

  const removePending = (id: string) => {
    const rest = pending().filter((a) => a.id !== id);
    setPending(rest);
    setTurnAttachments(turnAttachments().filter((a) => a.id !== id));
    if (!rest.some((a) => a.kind === "screenshot" && a.captureWarning)) setCaptureMessage(null);
  };

  // --- sending -------------------------------------------------------------------

  const sendLinks = (): SendLinks => ({
    turnPhase: () => turnPhase(),
    cancelVoiceTurn: () => cancelVoiceTurn(),
    clearErrors: () => {
      clearTurnErrors();
      setCaptureMessage(null);
    },
    behaviorMode: () => props.behaviorMode,
    runningCandidate: () => props.runningCandidate?.(),
    captureScreenshot: (target) => services().captureScreenshot(target),
    getDraft: getComposerDraft,
    setDraft: setComposerDraft,
    removeDraft: removeComposerDraft,
    pending,
    setPending,
    beginTurn: (id, text, time) => {
      setTurnSessionId(id);
      setQuestionText(text);
      pin();
      setQuestionTime(time);
      startTrace(text);
      // The trace takes the active session; the chat's turn stays this view's.
      setTurnSessionId(id);
    },
    setTurnAttachments: (list) => {
      setTurnAttachments(list);
      addAttachmentRows(list);
    },
    sendSessionStart: () => services().sendSessionStart(),
    sendControl: (frame) => services().sendControl(frame),
    setLastError: (text) => setLastError(text),
    newPressId: () => services().newPressId(),
    now: () => Date.now(),
  });

  const send = () => void sendTypedQuestion(sessionId(), draftKey(), sendLinks());

  const giveFeedback = (sentiment: "good" | "bad") => {
    const turnId = currentTurnId();
    if (feedback() !== null || turnId === null) return;
    setFeedback(sentiment);
    const frame: Record<string, unknown> = { type: "feedback", turn_id: turnId, sentiment };
    const cited = answerMetadata()?.cited_resource_ids;
    if (Array.isArray(cited) && cited.length > 0) frame.cited_resource_ids = [...cited];
    services().sendWs(frame);
  };

  // --- the composer ----------------------------------------------------------------

  const busyTurn = () => phase() !== "idle" && phase() !== "error";
  const capturing = () => isCapturePhase(phase());
  const dictating = () => dictationState() === "recording";
  const transcribing = () => dictationState() === "processing";
  const hasContent = () => draft().trim() !== "" || pending().length > 0;

  const onComposerKey = (e: KeyboardEvent) => {
    if (e.key !== "Enter" || e.shiftKey || e.isComposing) return;
    e.preventDefault();
    if (capturing() || dictating() || transcribing()) return;
    if (hasContent()) send();
  };

  const onSendButton = () => {
    if (hasContent()) send();
    else if (!busyTurn()) void startVoiceTurn();
  };

  const onDictation = () => {
    const state = dictationState();
    if (state === "recording") void stopMicDictation(draftKey()).then(() => composer?.focus());
    else if (state === "idle" || state === "error") void startMicDictation();
  };

  const copySessionId = () => {
    const id = sessionId();
    if (!id) return;
    const write = props.writeClipboard ?? ((text: string) => navigator.clipboard.writeText(text));
    void Promise.resolve()
      .then(() => write(id))
      .then(() => {
        setIdCopied(true);
        later(SESSION_ID_COPIED_MS, () => setIdCopied(false));
      })
      .catch(() => {});
  };

  const status = () => chatStatusFor(backendStatusPhase() ?? phase(), isLive());
  const connection = () => connectionStatus(wsStatus());
  const sessionTitle = () => (sessionId() ? sessionDisplayTitle(props.session, knownSessions()) : translate("hub.chat.head.no_session"));

  const onRootKey = (e: KeyboardEvent) => {
    if (e.key === "Escape" && panelOpen()) setPanelOpen(false);
  };

  return (
    <section class="kavo-chat" data-testid="chat-view" on:keydown={onRootKey}>
      <header class="kavo-chat__head">
        <div class="sr-only" role="status" aria-live="polite" data-testid="chat-status">
          {status() ? translate(CHAT_STATUS_TEXT_KEYS[status()!]) : ""}
        </div>
        <StateGlyph state={chatStatusWord(status())} size={22} />
        <div class="kavo-chat__head-text">
          <div class="kavo-chat__agent">{props.session.agentName || props.game?.agentName || ""}</div>
          <div class="kavo-chat__meta">
            {translate("hub.chat.head.session_meta", { title: sessionTitle(), model: routeLabel(modelRouteUsed()), stt: runtimeSttMode() })}
          </div>
        </div>
        <span
          class={`kavo-chat__connection kavo-chat__connection--${connectionTone(connection())}`}
          aria-label={translate("hub.chat.connection.aria", { status: translate(CONNECTION_TEXT_KEYS[connection()]) })}
        >
          <span class="kavo-chat__dot" aria-hidden="true" />
          {translate(CONNECTION_TEXT_KEYS[connection()])}
        </span>
        <button
          type="button"
          class="kavo-chat__menu"
          data-testid="chat-settings-button"
          aria-label={translate("hub.chat.settings.aria")}
          aria-expanded={panelOpen()}
          onClick={() => setPanelOpen((open) => !open)}
        >
          <Icons.settings size={16} aria-hidden="true" />
        </button>
      </header>

      <Show when={panelOpen()}>
        <AudioDiagnosticsPanel paneSuppressed={props.paneSuppressed} />
      </Show>

      <div class="kavo-chat__thread" ref={thread} onScroll={onThreadScroll} data-testid="chat-thread">
        <For each={earlierTurns()}>
          {(turn) => <HistoryTurn turn={turn} onAnswerLink={props.openAnswerLink} renderSources={props.renderSources} />}
        </For>
        <Show when={isLive()}>
          <article class="kavo-chat-turn kavo-chat-turn--live" data-testid="live-turn">
            <div class="kavo-chat-bubble kavo-chat-bubble--user">
              <Show
                when={liveQuestion()}
                fallback={
                  <div class="kavo-chat-bubble__dots" aria-label={translate("hub.chat.user.recording.aria")}>
                    <span />
                    <span />
                    <span />
                  </div>
                }
              >
                <div class="kavo-chat-bubble__text" data-testid="live-question">
                  {liveQuestion()}
                </div>
              </Show>
              <AttachmentChips attachments={turnAttachments()} readOnly />
              <div class="kavo-chat-bubble__meta">
                {questionTime() !== null
                  ? translate("hub.chat.user.you_at", { time: formatTime(questionTime()) })
                  : translate("hub.chat.user.you")}
              </div>
            </div>
            <div class="kavo-chat-answer">
              <div class="kavo-chat-answer__label">{translate("hub.chat.answer.label")}</div>
              <div class="kavo-chat-answer__text" data-testid="live-answer">
                <Show
                  when={answerText() !== ""}
                  fallback={
                    phase() === "listening"
                      ? translate("hub.chat.answer.listening")
                      : phase() === "idle"
                        ? translate("hub.chat.answer.empty", { combo: combo() })
                        : translate("hub.chat.answer.working")
                  }
                >
                  <InlineRichText source={answerText()} onLinkClick={(href) => props.openAnswerLink?.(href)} />
                </Show>
              </div>
              <Show when={liveSources().length > 0}>{props.renderSources?.(liveSources())}</Show>
              <Show when={currentTurnId() !== null && answerText() !== ""}>
                <div class="kavo-chat-feedback" role="group" aria-label={translate("feedback.row.aria_label")} data-testid="feedback-row">
                  <For each={["good", "bad"] as const}>
                    {(sentiment) => (
                      <button
                        type="button"
                        class="kavo-chat-feedback__button"
                        classList={{ "is-chosen": feedback() === sentiment, "is-dimmed": feedback() !== null && feedback() !== sentiment }}
                        data-sentiment={sentiment}
                        aria-label={translate(sentiment === "good" ? "feedback.button.up.aria" : "feedback.button.down.aria")}
                        aria-pressed={feedback() === sentiment}
                        disabled={feedback() !== null}
                        onClick={() => giveFeedback(sentiment)}
                      >
                        {sentiment === "good" ? <Icons.thumbsUp size={14} aria-hidden="true" /> : <Icons.thumbsDown size={14} aria-hidden="true" />}
                      </button>
                    )}
                  </For>
                </div>
              </Show>
            </div>
          </article>
        </Show>
        <Show when={!isLive() && earlierTurns().length === 0}>
          <p class="kavo-chat__empty" data-testid="chat-empty-hint">
            {translate("hub.chat.empty_hint", { combo: combo() })}
          </p>
        </Show>
      </div>

      {props.askCards?.()}

      <div class="kavo-chat__composer">
        <AttachmentChips attachments={pending()} onRemove={removePending} />
        <Show when={attachError()}>
          <div class="kavo-chat__attach-error" role="alert">
            {attachError()}
          </div>
        </Show>
        <Show when={captureMessage()}>
          <div class="kavo-chat__capture-message" role="status" data-testid="capture-message">
            {captureMessage()}
          </div>
        </Show>
        <Show when={voiceGuardMessage()}>
          <div class="kavo-chat__guard">{shownErrorText(voiceGuardMessage())}</div>
        </Show>
        <Show when={dictationError()}>
          <div class="kavo-chat__dictation-error" role="alert">
            {dictationError()}
          </div>
        </Show>
        <div class="kavo-chat__input-row">
          <input
            ref={fileInput}
            type="file"
            multiple
            accept={ATTACH_ACCEPT}
            hidden
            data-testid="attach-input"
            onChange={() => void onFilesPicked()}
          />
          <button
            type="button"
            class="kavo-chat__icon-button"
            title={translate("hub.chat.attach.title")}
            aria-label={translate("hub.chat.attach.aria")}
            onClick={() => fileInput.click()}
          >
            <Icons.plus size={16} aria-hidden="true" />
          </button>
          <Show when={capturing()}>
            <span class="kavo-chat__rec-badge">{translate("hub.chat.rec_badge.label")}</span>
          </Show>
          <Show when={dictating()}>
            <VoiceLevelMeter active={true} amplitude={audioLevelPeak()} height={28} class="kavo-chat__meter" />
          </Show>
          <textarea
            ref={composer}
            class="kavo-chat__input"
            data-testid="chat-input"
            rows={1}
            hidden={dictating()}
            readOnly={capturing() || transcribing()}
            placeholder={
              transcribing()
                ? translate("state.composer.placeholder.transcribing")
                : (() => {
                    const k = composerPlaceholderKey(phase(), partialTranscript() !== "");
                    return k ? translate(k) : "";
                  })()
            }
            aria-label={
              transcribing()
                ? translate("hub.chat.input.transcribing.aria")
                : capturing()
                  ? translate("hub.chat.input.voice_transcribing.aria")
                  : translate("hub.chat.query.placeholder")
            }
            value={transcribing() ? "" : capturing() ? partialTranscript() : draft()}
            onInput={(e) => {
              if (capturing() || transcribing()) return;
              setComposerDraft(draftKey(), e.currentTarget.value);
            }}
            onKeyDown={onComposerKey}
          />
          <div
            ref={splitButton}
            class="kavo-chat__capture"
            classList={{ "is-busy": captureBusy() }}
            aria-busy={captureBusy()}
            style={captureBusy() ? { opacity: 0.5, "pointer-events": "none" } : undefined}
          >
            <button
              type="button"
              class="kavo-chat__icon-button"
              data-testid="capture-button"
              title={
                captureTarget().kind === "monitor"
                  ? translate("hub.chat.capture.target.title", { label: (captureTarget() as { label?: string }).label ?? "" })
                  : translate("hub.chat.capture.title")
              }
              aria-label={
                captureTarget().kind === "monitor"
                  ? translate("hub.chat.capture.target.aria", { label: (captureTarget() as { label?: string }).label ?? "" })
                  : translate("hub.chat.capture.aria")
              }
              onClick={() => void capture()}
            >
              <Icons.cam size={16} aria-hidden="true" />
            </button>
            <button
              ref={chevron}
              type="button"
              class="kavo-chat__icon-button kavo-chat__chevron"
              title={translate("hub.chat.capture.source.title")}
              aria-label={translate("hub.chat.capture.source.aria")}
              aria-haspopup="menu"
              aria-expanded={captureMenuOpen()}
              onClick={() => (captureMenuOpen() ? closeCaptureMenu(false) : void openCaptureMenu())}
            >
              <Icons.chevron size={12} aria-hidden="true" />
            </button>
            <Show when={captureMenuOpen()}>
              <div
                ref={captureMenu}
                class="kavo-chat__capture-menu"
                role="menu"
                aria-label={translate("hub.chat.capture.menu.aria")}
                onKeyDown={onCaptureMenuKey}
              >
                <button
                  type="button"
                  role="menuitemradio"
                  aria-checked={isChosen({ kind: "auto" })}
                  onClick={() => chooseTarget({ kind: "auto" })}
                >
                  {translate("hub.chat.capture.menu.auto")}
                </button>
                <For each={monitors()}>
                  {(m) => {
                    const target: ChosenCaptureTarget = { kind: "monitor", monitor_index: m.index, label: monitorMenuLabel(m) };
                    return (
                      <button type="button" role="menuitemradio" aria-checked={isChosen(target)} onClick={() => chooseTarget(target)}>
                        {monitorMenuLabel(m)}
                      </button>
                    );
                  }}
                </For>
              </div>
            </Show>
          </div>
          <button
            type="button"
            class="kavo-chat__icon-button kavo-chat__dictation"
            classList={{ "is-recording": dictating() }}
            aria-pressed={dictating()}
            aria-busy={transcribing()}
            aria-label={
              dictating()
                ? translate("state.dictation.button.stop")
                : transcribing()
                  ? translate("hub.chat.input.transcribing.aria")
                  : translate("state.dictation.button.start")
            }
            disabled={transcribing() || cancelInFlight() || busyTurn()}
            onClick={onDictation}
          >
            <Show when={transcribing()} fallback={dictating() ? <Icons.stop size={16} aria-hidden="true" /> : <Icons.mic size={16} aria-hidden="true" />}>
              <span class="kavo-chat__spinner" aria-hidden="true" />
            </Show>
          </button>
          <Show
            when={busyTurn() || cancelInFlight()}
            fallback={
              <button
                type="button"
                class="kavo-chat__send"
                data-testid="chat-send"
                aria-label={translate(hasContent() ? "hub.chat.send.aria" : "hub.chat.voice.aria")}
                disabled={dictating()}
                onClick={onSendButton}
              >
                <Icons.send2 size={16} aria-hidden="true" />
              </button>
            }
          >
            <button
              type="button"
              class="kavo-chat__send kavo-chat__send--stop"
              classList={{ "is-pending": cancelInFlight() }}
              data-testid="chat-stop"
              disabled={cancelInFlight()}
              aria-label={
                cancelInFlight()
                  ? translate("hub.chat.stop.cancelling.aria")
                  : phase() === "listening"
                    ? translate("hub.chat.stop.cancel_recording.aria")
                    : translate("hub.chat.stop.aria")
              }
              title={cancelInFlight() ? translate("hub.chat.stop.cancelling.title") : translate("hub.chat.stop.title")}
              onClick={() => void cancelVoiceTurn({ persistStopped: true })}
            >
              <Icons.stop size={16} aria-hidden="true" />
            </button>
          </Show>
        </div>
      </div>

      <footer class="kavo-chat__footer">
        <Show
          when={phase() !== "listening"}
          fallback={<span class="kavo-chat__hint">{translate("chat.hotkey.release_hint", { combo: combo() })}</span>}
        >
          <button
            type="button"
            class="kavo-chat__session-id"
            data-testid="chat-session-id"
            title={translate("hub.chat.session_id.title")}
            aria-label={translate("hub.chat.session_id.aria", { id: sessionId() || translate("hub.chat.session_id.none") })}
            onClick={copySessionId}
          >
            {idCopied() ? translate("hub.chat.session_id.copied") : sessionId() || "—"}
          </button>
        </Show>
      </footer>
    </section>
  );
}
