<?php
// Receiver of Tessivane reports for any PHP 8.1+ host: store it as <web root>/Tessivane/log.php.
// The updaters send GET /Tessivane/log.php?filename=NAME&message=TEXT, with line breaks in TEXT
// written as "!br!" and blanks as "!sp!". Each report is stored as a file NAME (NAME-2, -3, ...
// when taken) in a folder outside the web root, exactly as `tessivane-server serve` stores it.
//
// Settings, each a server variable (nginx: fastcgi_param; Apache: SetEnv) or an environment
// variable of that name:
//   TESSIVANE_REPORTS              the reports folder (default: ../../tessivane-reports beside
//                                  the web root); it must lie outside the web root
//   TESSIVANE_REPORTS_MAX_MB       space the reports may take, default 1024; beyond it new
//                                  reports get 507 and a line in the error log
//   TESSIVANE_REPORTS_PER_MINUTE   reports one address may send a minute, default 60 (0: no
//                                  limit); more get 429
declare(strict_types=1);

const TSV_CP1250 = [
        0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
        0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
        0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
        0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
        0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
        0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
        0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
        0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
        0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
        0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
        0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
        0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
        0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
        0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
];

function tsv_setting(string $name, string $default): string
{
    $value = $_SERVER[$name] ?? getenv($name);
    return is_string($value) && $value !== '' ? $value : $default;
}

const TSV_REASONS = [
    200 => 'OK', 400 => 'Bad Request', 405 => 'Method Not Allowed', 429 => 'Too Many Requests',
    500 => 'Internal Server Error', 507 => 'Insufficient Storage',
];

function tsv_reply(int $status, string $body): never
{
    // The reason phrase given here: PHP's own table lacks some (php -S answers "507 Unknown
    // Status Code").
    header('HTTP/1.1 ' . $status . ' ' . TSV_REASONS[$status], true, $status);
    header('Content-Type: text/plain');
    header('Cache-Control: no-store');
    echo $body;
    exit;
}

function tsv_log(string $address, int $status, string $note): void
{
    error_log('tessivane log.php: ' . $address . ' ' . $status . ' ' . $note);
}

// Text that is not valid UTF-8 (an older updater sends its 8-bit code page) is read as
// Windows-1250.
function tsv_utf8(string $bytes): string
{
    if (preg_match('//u', $bytes) === 1) {
        return $bytes;
    }
    $out = '';
    $length = strlen($bytes);
    for ($i = 0; $i < $length; $i++) {
        $b = ord($bytes[$i]);
        $out .= $b < 0x80 ? $bytes[$i] : tsv_chr(TSV_CP1250[$b - 0x80]);
    }
    return $out;
}

function tsv_chr(int $cp): string
{
    if ($cp < 0x800) {
        return chr(0xC0 | ($cp >> 6)) . chr(0x80 | ($cp & 0x3F));
    }
    return chr(0xE0 | ($cp >> 12)) . chr(0x80 | (($cp >> 6) & 0x3F)) . chr(0x80 | ($cp & 0x3F));
}

// Unicode's format characters (category Cf, Unicode 15): a right-to-left override or a
// zero-width character would show another name than the file has. Spelt out, so that this
// receiver and `serve` refuse the same names whatever PCRE's Unicode tables.
const TSV_FORMAT_CHARACTERS = '~[\x{AD}\x{600}-\x{605}\x{61C}\x{6DD}\x{70F}\x{890}-\x{891}' .
    '\x{8E2}\x{180E}\x{200B}-\x{200F}\x{202A}-\x{202E}\x{2060}-\x{2064}\x{2066}-\x{206F}' .
    '\x{FEFF}\x{FFF9}-\x{FFFB}\x{110BD}\x{110CD}\x{13430}-\x{1343F}\x{1BCA0}-\x{1BCA3}' .
    '\x{1D173}-\x{1D17A}\x{E0001}\x{E0020}-\x{E007F}]~u';

// A plain file name: no folder part, no leading ".", no control or format characters (text
// that is not UTF-8 is checked for these once read as Windows-1250).
function tsv_safe_name(string $name): bool
{
    return $name !== '' && strlen($name) <= 200 && $name[0] !== '.' &&
        preg_match('~[\x00-\x1f\x7f/\\\\:]~', $name) !== 1 &&
        preg_match(TSV_FORMAT_CHARACTERS, $name) !== 1;
}

// The first value of each key, decoded as the query of a form ("+" is a blank).
function tsv_query(string $query): array
{
    $values = [];
    foreach (explode('&', $query) as $pair) {
        if ($pair === '') {
            continue;
        }
        $eq = strpos($pair, '=');
        $key = urldecode($eq === false ? $pair : substr($pair, 0, $eq));
        if (!array_key_exists($key, $values)) {
            $values[$key] = $eq === false ? '' : urldecode(substr($pair, $eq + 1));
        }
    }
    return $values;
}

// The address a rate limit counts: IPv4 as it is, IPv6 by its first 64 bits.
function tsv_rate_key(string $address): string
{
    if (!str_contains($address, ':')) {
        return $address;
    }
    $packed = @inet_pton($address);
    if ($packed === false || strlen($packed) !== 16) {
        return $address;
    }
    return inet_ntop(substr($packed, 0, 8) . str_repeat("\0", 8)) . '/64';
}

// A number of seconds since 1970 that the state may hold: not negative, not ahead of the clock.
function tsv_valid_time(mixed $value, float $now): bool
{
    return (is_int($value) || is_float($value)) && $value >= 0 && $value <= $now + 60;
}

// The limits' state as this script writes it, or null when any part is something else: a file
// damaged or edited by hand must never turn the limits off or stop every later report.
function tsv_valid_state(mixed $state, float $now): ?array
{
    if (!is_array($state) || !is_int($state['used'] ?? null) || $state['used'] < 0 ||
        !tsv_valid_time($state['counted'] ?? null, $now) || !is_array($state['buckets'] ?? null)) {
        return null;
    }
    foreach ($state['buckets'] as $bucket) {
        if (!is_array($bucket) || !array_is_list($bucket) || count($bucket) !== 2 ||
            !(is_int($bucket[0]) || is_float($bucket[0])) || !is_finite((float) $bucket[0]) ||
            $bucket[0] < 0 || !tsv_valid_time($bucket[1], $now)) {
            return null;
        }
    }
    return $state;
}

// Megabytes (2^20 bytes), rounded to the nearest.
function tsv_megabytes(int $bytes): int
{
    return intdiv($bytes + 524288, 1048576);
}

function tsv_bytes_stored(string $folder): int
{
    $total = 0;
    foreach (scandir($folder) ?: [] as $name) {
        $path = $folder . '/' . $name;
        if ($name[0] !== '.' && is_file($path) && !is_link($path)) {
            $total += (int) filesize($path);
        }
    }
    return $total;
}

// Stores `text` as `name` in `folder`, or as "<stem>-2<ext>", "-3"... when taken, never
// replacing a report. The file appears complete or not at all.
function tsv_store(string $folder, string $name, string $text): ?string
{
    $incoming = $folder . '/.incoming-' . getmypid() . '-' . bin2hex(random_bytes(6));
    $file = fopen($incoming, 'xb');
    if ($file === false) {
        return null;
    }
    $written = fwrite($file, $text) === strlen($text) && fflush($file) && fsync($file);
    fclose($file);
    chmod($incoming, 0640);
    $dot = strrpos($name, '.');
    [$stem, $ext] = $dot === false || $dot === 0 ? [$name, ''] : [substr($name, 0, $dot), substr($name, $dot)];
    for ($n = 1; $written && $n < 10000; $n++) {
        $target = $folder . '/' . ($n === 1 ? $name : $stem . '-' . $n . $ext);
        // link() refuses an existing name, so a report never replaces another.
        if (@link($incoming, $target)) {
            unlink($incoming);
            return $target;
        }
        if (!file_exists($target) && !is_link($target)) {
            break;
        }
    }
    unlink($incoming);
    return null;
}

$address = (string) ($_SERVER['REMOTE_ADDR'] ?? '?');
$method = (string) ($_SERVER['REQUEST_METHOD'] ?? 'GET');
if ($method === 'HEAD') {
    tsv_reply(200, ''); // a look at the script stores nothing
}
if ($method !== 'GET') {
    header('Allow: GET, HEAD');
    tsv_reply(405, '');
}

$folder = tsv_setting('TESSIVANE_REPORTS', dirname(__DIR__, 2) . '/tessivane-reports');
$maxBytes = max(0, (int) tsv_setting('TESSIVANE_REPORTS_MAX_MB', '1024')) * 1048576;
$perMinute = max(0, (int) tsv_setting('TESSIVANE_REPORTS_PER_MINUTE', '60'));

if (!is_dir($folder) && !@mkdir($folder, 0750, true) && !is_dir($folder)) {
    tsv_log($address, 500, 'cannot create the reports folder ' . $folder);
    tsv_reply(500, "report not stored\n");
}
$folder = realpath($folder);
// Reports hold names of people and machines; they must not be downloadable.
$webRoot = realpath((string) ($_SERVER['DOCUMENT_ROOT'] ?? ''));
if ($folder === false || ($webRoot !== false && $webRoot !== '' &&
    ($folder === $webRoot || str_starts_with($folder . '/', rtrim($webRoot, '/') . '/')))) {
    tsv_log($address, 500, 'the reports folder must lie outside the web root; nothing stored');
    tsv_reply(500, "report not stored\n");
}

$query = tsv_query((string) ($_SERVER['QUERY_STRING'] ?? ''));
if (!isset($query['filename'], $query['message']) || !tsv_safe_name($query['filename'])) {
    tsv_reply(400, "bad report name\n");
}
$name = tsv_utf8($query['filename']);
if (!tsv_safe_name($name)) {
    tsv_reply(400, "bad report name\n");
}

// One report at a time: the limits' state lives in a file beside the reports.
$lock = fopen($folder . '/.tessivane-lock', 'c');
if ($lock === false || !flock($lock, LOCK_EX)) {
    tsv_log($address, 500, 'cannot lock the reports folder ' . $folder);
    tsv_reply(500, "report not stored\n");
}
$statePath = $folder . '/.tessivane-state';
$now = microtime(true);
$state = tsv_valid_state(json_decode((string) @file_get_contents($statePath), true), $now);
if ($state === null) {
    $state = ['used' => tsv_bytes_stored($folder), 'counted' => $now, 'buckets' => []];
}
$saveState = function () use (&$state, $statePath): void {
    file_put_contents($statePath . '.new', json_encode($state));
    rename($statePath . '.new', $statePath);
};

if ($perMinute > 0) {
    $refilled = fn(array $b): float => min($perMinute, $b[0] + ($now - $b[1]) * $perMinute / 60.0);
    // Buckets that have filled up again are the same as none.
    $state['buckets'] = array_filter($state['buckets'], fn($b) => is_array($b) && $refilled($b) < $perMinute);
    $key = tsv_rate_key($address);
    $tokens = isset($state['buckets'][$key]) ? $refilled($state['buckets'][$key]) : (float) $perMinute;
    if ($tokens < 1.0) {
        $state['buckets'][$key] = [$tokens, $now];
        $saveState();
        tsv_log($address, 429, 'more than ' . $perMinute . ' reports a minute from this address; refused');
        tsv_reply(429, "too many reports\n");
    }
    $state['buckets'][$key] = [$tokens - 1.0, $now];
}

$text = strtr(tsv_utf8($query['message']), ['!br!' => "\r\n", '!sp!' => ' ']);
if ($state['used'] + strlen($text) > $maxBytes && $now - $state['counted'] > 60) {
    $state['used'] = tsv_bytes_stored($folder); // reports may have been taken away since
    $state['counted'] = $now;
}
if ($state['used'] + strlen($text) > $maxBytes) {
    $saveState();
    tsv_log($address, 507, 'reports folder full (' . tsv_megabytes($state['used']) . ' of ' .
        tsv_megabytes($maxBytes) . ' MB used); report refused');
    tsv_reply(507, "reports folder full\n");
}
$stored = tsv_store($folder, $name, $text);
if ($stored === null) {
    $saveState();
    tsv_log($address, 500, 'cannot store report ' . $name);
    tsv_reply(500, "report not stored\n");
}
$state['used'] += strlen($text);
$saveState();
tsv_reply(200, "OK\n");
