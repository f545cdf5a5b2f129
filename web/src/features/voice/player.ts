// What the control protocol needs from the answer-audio player of its window.
export interface StreamFormat {
  codec: "pcm16";
  sampleRate: number;
  channels: 1;
}

export interface AnswerPlayer {
  init(): Promise<void>;
  unlock(): Promise<void>;
  /** Ends the current stream at once; later chunks of it are ignored. */
  stop(): void;
  beginStream(format: StreamFormat): number;
  pushPcm(bytes: Uint8Array, streamId: number): void;
  endStream(): void;
  playOneShot(bytes: Uint8Array, format: StreamFormat): void;
  /** True between the end of a stream and the drain of its buffer. */
  isPlaying(): boolean;
  currentStreamId(): number;
  onPlaybackComplete: (() => void) | null;
}

export const DEFAULT_TTS_SAMPLE_RATE = 22050;
export const CACHED_PHRASE_FORMAT: StreamFormat = { codec: "pcm16", sampleRate: DEFAULT_TTS_SAMPLE_RATE, channels: 1 };
