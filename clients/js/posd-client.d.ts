// Type declarations of posd-client.js, the JavaScript client of vornik-posd.

export type Align = 'left' | 'center' | 'centre' | 'right';
/** 'normal', 'wide' (double width), 'tall' (double height), 'double' (both), or the OPOS size 1-4. */
export type TextSize = 'normal' | 'wide' | 'tall' | 'double' | 1 | 2 | 3 | 4;
export type Symbology =
  | 'UPCA' | 'UPCE' | 'EAN8' | 'JAN8' | 'EAN13' | 'JAN13' | 'TF' | 'ITF' | 'Codabar'
  | 'Code39' | 'Code93' | 'Code128' | 'PDF417' | 'QRCode' | number;

/** The service's job operations (see GET /api/v1). */
export type Operation =
  | { op: 'printNormal'; data: string }
  | { op: 'printBarCode'; data: string; symbology: Symbology; height?: number; width?: number;
      alignment?: Align | number; textPosition?: 'none' | 'above' | 'below' | number }
  | { op: 'printImage'; image: string; width?: 'asis' | number; alignment?: Align | number }
  | { op: 'feed'; lines?: number }
  | { op: 'markFeed'; type?: 'toTakeUp' | 'toCutter' | 'toCurrentTOF' | 'toNextTOF' | number }
  | { op: 'cutPaper'; percentage?: number };

export interface JobBody { operations: Operation[] }

/** Anything job.image() takes. */
export type ImageSource =
  | ImageData | { width: number; height: number; data: Uint8ClampedArray | Uint8Array }
  | HTMLCanvasElement | OffscreenCanvas | HTMLImageElement | ImageBitmap
  | Blob | ArrayBuffer | Uint8Array;

export interface TextOptions { bold?: boolean; underline?: boolean; size?: TextSize; align?: Align }
export interface ColumnsOptions {
  /** Characters per cell; by default each later cell takes its own length and the first the rest. */
  widths?: number[];
  /** Per cell; by default the first left, the others right. */
  align?: Array<'left' | 'center' | 'right'>;
  bold?: boolean;
  size?: TextSize;
  /** Spaces between cells (1). */
  gap?: number;
}
export interface BarcodeOptions {
  symbology?: Symbology;  // 'Code128'
  height?: number;        // dots, 80
  width?: number;         // module width in dots
  align?: Align;          // 'center'
  textPosition?: 'none' | 'above' | 'below';  // 'below'
}

/** A receipt, built step by step. Every method returns the builder. */
export class Job {
  constructor(options?: { lineWidth?: number });
  readonly lineWidth: number;
  /** Made by the first print() of this job and sent again by its retries; null until then, and after a definite failure. */
  idempotencyKey: string | null;
  /** Plain text (escape characters are dropped), one printed line per line. */
  text(text: string, options?: TextOptions): this;
  /** A rule across the paper. */
  line(char?: string): this;
  /** Cells on one line across the paper: columns(['Coffee', '3.50']). */
  columns(cells: string[], options?: ColumnsOptions): this;
  barcode(data: string, options?: BarcodeOptions): this;
  /** size: module size in dots (4). */
  qr(data: string, options?: { size?: number; align?: Align }): this;
  /** width: dots to scale it to; as it is by default. */
  image(source: ImageSource, options?: { width?: number; align?: Align }): this;
  feed(lines?: number): this;
  cut(options?: { partial?: boolean }): this;
  /** OPOS print data as it is, escape sequences included. */
  raw(data: string): this;
  /** The service's job body (reads the images). */
  build(): Promise<JobBody>;
}

/** A new receipt; lineWidth is the characters on a line (42 on 80 mm paper, 32 on 58 mm). */
export function job(options?: { lineWidth?: number }): Job;

/** RGBA pixels as a 24-bit BMP file (transparency on white). */
export function imageDataToBmp(image: { width: number; height: number; data: ArrayLike<number> }): Uint8Array;

/** The control object's answer to a job or a call. */
export interface Result {
  result: number;
  resultExtended: number;
  resultName: string;
  systemReason: string;
  failedOperation: number | null;
  outputId: number;
}
export interface PrintResult extends Result {
  idempotencyKey: string | null;
  /** True when the service answered a repeat of this key from the first print (nothing was printed again). */
  replayed: boolean;
}

export interface DeviceInfo {
  ldn: string;
  class: 'POSPrinter' | 'CashDrawer';
  /** Printers: 'COM', 'ENet', 'USB', ... */
  interface?: string;
  /** Drawers: the printer LDN it is wired to. */
  uses?: string;
  held: boolean;
}
export interface DeviceState {
  held: boolean;
  enabled: boolean;
  coverOpen: boolean | null;
  paperEmpty: boolean | null;
  paperNearEnd: boolean | null;
  drawerOpened: boolean | null;
  last: Result | null;
}

export type ErrorCode =
  | 'opos' | 'origin_refused' | 'host_refused' | 'token_refused' | 'unreachable'
  | 'bad_request' | 'not_found' | 'forbidden' | 'unauthorized' | 'queue_full' | 'busy'
  | 'idempotency_key_reused' | 'unsupported_media_type' | 'too_large' | 'not_implemented' | string;

/** What went wrong, in words (message) and as codes. */
export class PosdError extends Error {
  name: 'PosdError';
  code: ErrorCode;
  /** HTTP status; 0 when no answer came. */
  status: number;
  /** OPOS result code (106 for a request refused before any device saw it). */
  result: number;
  resultName: string;
  resultExtended: number;
  systemReason: string;
  /** The request field the service refused ('operations[1].height'). */
  field: string;
  failedOperation: number | null;
  body: unknown;
  /** Seconds the service asked to wait (503). */
  retryAfter?: number;
}

export interface StatusEvent {
  device: string;
  event: 'Snapshot' | 'StatusUpdate';
  /** The OPOS status code and its name ('PTR_SUE_COVER_OPEN'); StatusUpdate only. */
  value?: number;
  name?: string;
  /** The device's state with this event applied. */
  state: Partial<DeviceState>;
}
export interface DrawerEvent { device: string; opened: boolean }
export interface OutputCompleteEvent { device: string; outputId: number }
export interface ErrorEvent { device: string; result: number; name: string }
export interface ConnectionEvent {
  state: 'connecting' | 'open' | 'reconnecting' | 'closed';
  attempt?: number;
  /** ms until the next try (reconnecting). */
  delay?: number;
  /** True when the stream is open again after it was lost (a snapshot of every device follows). */
  reconnected?: boolean;
  code?: number;
  wasOpen?: boolean;
}
export interface EventMap {
  status: StatusEvent;
  drawer: DrawerEvent;
  outputComplete: OutputCompleteEvent;
  error: ErrorEvent;
  connection: ConnectionEvent;
}

export interface Printer {
  readonly ldn: string;
  job(options?: { lineWidth?: number }): Job;
  /**
   * Prints inside one transaction (whole or not at all). A try that got no
   * answer is sent again with the same idempotency key, so it prints once.
   * idempotencyKey: your own key, or null to send none.
   */
  print(job: Job | JobBody | Operation[], options?: { idempotencyKey?: string | null; retries?: number }): Promise<PrintResult>;
  /** A PNG of what the paper would show; nothing is printed. */
  preview(job: Job | JobBody | Operation[]): Promise<Blob>;
  checkHealth(level?: 'internal' | 'external' | 1 | 2): Promise<Result & { checkHealthText: string }>;
  status(): Promise<DeviceState & { ldn: string; class: string; result: number }>;
}

export interface Drawer {
  readonly ldn: string;
  open(): Promise<Result>;
  opened(): Promise<boolean>;
  status(): Promise<DeviceState & { ldn: string; class: string; result: number }>;
}

export interface ConnectOptions {
  /** The service (http://127.0.0.1:7410). */
  url?: string;
  /** The client's token (vornik-pos add-client), for a service beyond loopback. */
  token?: string;
  /** A WebSocket class where the environment has none (Node 20 without --experimental-websocket). */
  WebSocket?: unknown;
  /** The LDNs whose events to follow (every LDN by default). While followed, the service holds them. */
  devices?: string[];
  /** Characters on a line for jobs made by client.job() (42). */
  lineWidth?: number;
  /** Tries of a print that got no answer or a 503 (3). */
  retries?: number;
  /** Reconnection of the event stream: first delay, longest delay and handshake time-out in ms. */
  reconnect?: { initial?: number; max?: number; handshake?: number };
  /** Another fetch (tests, proxies). */
  fetch?: typeof fetch;
}

export class Client {
  constructor(options?: ConnectOptions);
  readonly url: string;
  devices(): Promise<DeviceInfo[]>;
  status(ldn: string): Promise<DeviceState & { ldn: string; class: string; result: number }>;
  job(options?: { lineWidth?: number }): Job;
  printer(ldn: string): Printer;
  drawer(ldn: string): Drawer;
  /** The first device handler opens the event stream. Returns a function that removes the handler. */
  on<K extends keyof EventMap>(event: K, handler: (event: EventMap[K]) => void): () => void;
  off<K extends keyof EventMap>(event: K, handler: (event: EventMap[K]) => void): void;
  /** What the event stream last said about a device (null before its snapshot). */
  state(ldn: string): Partial<DeviceState> | null;
  /** Closes the event stream for good. */
  close(): void;
}

export function connect(options?: ConnectOptions): Client;
