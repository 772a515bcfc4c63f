"""One stability run over time: its rate every interval, its turns and kernels shaded, its
miscounts and stops marked, and the processors' clock and temperature on axes of their own
where the machine exposed them."""

import textwrap

import matplotlib

matplotlib.use("Agg")
from matplotlib.figure import Figure  # noqa: E402

from .records import InputError, read_document  # noqa: E402
from .records import _is_number as _number  # noqa: E402
from .text_output import UNIT  # noqa: E402

TEXT_SIZE = 9
RATE_COLOUR = "black"
CLOCK_COLOUR = "#1f77b4"
TEMPERATURE_COLOUR = "#d62728"
MISCOUNT_COLOUR = "#d62728"
STOP_COLOUR = "#ff7f0e"
# Alternate greys, so that two turns side by side are told apart; kernels in pale colours of
# their own in the strip above.
TURN_SHADES = ["#e8e8e8", "#f6f6f6"]
KERNEL_SHADES = ["#c6dbef", "#fdd0a2", "#c7e9c0", "#dadaeb", "#fcbba1", "#d9d9d9"]


def read_run(path):
    """The stability record at path, with what the picture needs checked; InputError otherwise."""
    document = read_document(path)
    stability = document.get("stability")
    if not isinstance(stability, dict):
        raise InputError(f"{path}: not a stability run's record: one record alone is drawn only if it is "
                         "(give NEW to compare records)")
    intervals = document.get("intervals")
    if not isinstance(intervals, list) or not all(
            isinstance(i, dict) and _number(i.get("time_s")) and _number(i.get("m_iterations_per_s"))
            for i in intervals):
        raise InputError(f"{path}: intervals must be objects with time_s and m_iterations_per_s")
    for name in ("turns", "miscounts", "further_miscounts"):
        if not isinstance(stability.get(name, []), list):
            raise InputError(f"{path}: not a benchmark record (stability.{name} is not a list)")
    return document


def _readings(interval, key):
    """The processor under test's reading where the interval names one, else the highest."""
    readings = [r for r in interval.get("processors") or [] if isinstance(r, dict) and _number(r.get(key))]
    under_test = interval.get("processor")
    mine = [r[key] for r in readings if r.get("processor") == under_test]
    if mine:
        return mine[0]
    return max((r[key] for r in readings), default=None)


def _spans(turns, end_s):
    """(begin, end, turn) per turn; a turn that never ended lasts to the next one's begin or the
    run's end, and is marked stopped."""
    spans = []
    for index, turn in enumerate(turns):
        begin = turn.get("begin_s")
        if not _number(begin):
            continue
        end = turn.get("end_s")
        stopped = not _number(end)
        if stopped:
            later = [t.get("begin_s") for t in turns[index + 1:] if _number(t.get("begin_s"))]
            end = later[0] if later else end_s
        spans.append((float(begin), float(max(end, begin)), turn, stopped))
    return spans


def _kernel_spans(spans, intervals, kernel_turns, end_s):
    """Runs of one kernel: from the mix's kernel turns where the record has them, else from the
    turns, else from the intervals."""
    begins = [(float(k["begin_s"]), k["kernel"]) for k in kernel_turns
              if isinstance(k, dict) and _number(k.get("begin_s")) and isinstance(k.get("kernel"), str)]
    # A kernel runs until the next takes over, or its processor's turn ends first.
    ends = sorted(end for _, end, _, _ in spans)
    pieces = []
    for index, (begin, kernel) in enumerate(begins):
        end = begins[index + 1][0] if index + 1 < len(begins) else end_s
        end = min([end] + [e for e in ends if begin < e < end])
        pieces.append((begin, end, kernel))
    if not pieces:
        pieces = [(begin, end, turn.get("kernel")) for begin, end, turn, _ in spans]
    if not pieces:
        previous = 0.0
        for interval in intervals:
            pieces.append((previous, float(interval["time_s"]), interval.get("kernel")))
            previous = float(interval["time_s"])
    merged = []
    for begin, end, kernel in pieces:
        if not isinstance(kernel, str):
            continue
        # Turns one after another leave a few milliseconds between them: one run of the kernel.
        if merged and merged[-1][2] == kernel and begin - merged[-1][1] < 1.0:
            merged[-1] = (merged[-1][0], end, kernel)
        else:
            merged.append((begin, end, kernel))
    return merged


def _miscount_points(stability):
    """(seconds, processor, how many) of every miscount the record keeps: each in full, then each
    summary at its first and last time."""
    points = [(m["time_s"], m.get("processor"), 1) for m in stability.get("miscounts", [])
              if isinstance(m, dict) and _number(m.get("time_s"))]
    for summary in stability.get("further_miscounts", []):
        if isinstance(summary, dict) and _number(summary.get("first_time_s")):
            points.append((summary["first_time_s"], summary.get("processor"), summary.get("miscounts", 1)))
    return sorted(points, key=lambda point: point[0])


def _title(document, stability, path):
    options = stability.get("options") or {}
    shape = "per core" if options.get("per_core") is not None else f"all cores, {options.get('workers')} workers"
    load = options.get("load", "steady")
    seed = f", seed {stability['seed']}" if stability.get("seed") is not None else ""
    lines = [f"{document.get('program')} ({document.get('kernel')} kernel): {path}",
             f"{shape}, load {load}{seed}; ended: {stability.get('ended')}",
             f"verdict: {stability.get('verdict')}"]
    # What the program warned of, such as other work on the processors, explains a rate that
    # wanders from turn to turn.
    prefix = f"{document.get('program')}: warning: "
    warnings = [w.removeprefix(prefix) for w in document.get("warnings") or [] if isinstance(w, str)]
    lines += [textwrap.fill(f"the record says: {w}", 160, subsequent_indent="  ") for w in warnings]
    return "\n".join(lines)


def figure(document, path):
    """The picture of the run in document (read from path) as a Matplotlib Figure; nothing is
    written. Its artists carry gids, by which a reader (or a test) finds them."""
    stability = document["stability"]
    intervals = sorted(document["intervals"], key=lambda i: i["time_s"])
    end_s = stability.get("elapsed_us", 0) / 1e6 if _number(stability.get("elapsed_us")) else 0.0
    end_s = max([end_s] + [float(i["time_s"]) for i in intervals])
    spans = _spans([t for t in stability.get("turns", []) if isinstance(t, dict)], end_s)
    kernels = _kernel_spans(spans, intervals, stability.get("kernel_turns") or [], end_s)
    clocks = [(i["time_s"], _readings(i, "khz")) for i in intervals]
    clocks = [(t, khz / 1e6) for t, khz in clocks if khz is not None]
    temperatures = [(i["time_s"], _readings(i, "celsius")) for i in intervals]
    temperatures = [(t, c) for t, c in temperatures if c is not None]

    fig = Figure(figsize=(11, 5.2), layout="constrained")
    grid = fig.add_gridspec(2, 1, height_ratios=[0.35, 4.6])
    strip = fig.add_subplot(grid[0])
    axes = fig.add_subplot(grid[1], sharex=strip)
    axes.set_gid("rate-axes")
    strip.set_gid("kernel-strip")
    fig.suptitle(_title(document, stability, path), fontsize=TEXT_SIZE, x=0.01, ha="left")

    # The kernels' strip: a colour per kernel, named where its span has room for the name; with
    # several kernels (the mix's spans are short) the legend names the colours too.
    names = list(dict.fromkeys(kernel for _, _, kernel in kernels))
    width = max(end_s, max((end for _, end, _ in kernels), default=0.0), 1e-9)
    for begin, end, kernel in kernels:
        first = all(k != kernel for _, _, k in kernels[:kernels.index((begin, end, kernel))])
        strip.axvspan(begin, end, color=KERNEL_SHADES[names.index(kernel) % len(KERNEL_SHADES)],
                      gid=f"kernel-{kernel}", label=f"kernel {kernel}" if first and len(names) > 1 else None)
        if (end - begin) / width >= 0.008 * (len(kernel) + 2):
            strip.text((begin + end) / 2, 0.5, kernel, ha="center", va="center", fontsize=TEXT_SIZE - 1,
                       clip_on=True)
    strip.set_yticks([])
    strip.set_ylabel("kernel", rotation=0, ha="right", va="center", fontsize=TEXT_SIZE)
    strip.tick_params(labelbottom=False)

    # The turns: shaded, each named by its processor, with the turn's own rate as a step.
    for index, (begin, end, turn, stopped) in enumerate(spans):
        axes.axvspan(begin, end, color=TURN_SHADES[index % 2], zorder=0, gid=f"turn-{index}")
        axes.annotate(str(turn.get("processor")), ((begin + end) / 2, 1.0), xycoords=("data", "axes fraction"),
                      xytext=(0, -2), textcoords="offset points", ha="center", va="top", fontsize=TEXT_SIZE - 2,
                      annotation_clip=True, gid=f"turn-label-{index}")
        if _number(turn.get("m_iterations_per_s")):
            axes.hlines(turn["m_iterations_per_s"], begin, end, colors="#7f7f7f", linewidth=2, zorder=2,
                        gid=f"turn-rate-{index}", label="turn's rate" if index == 0 else None)
        if stopped:
            # Hatched over its shade: the machine stopped somewhere in it.
            axes.axvspan(begin, end, facecolor="none", edgecolor=STOP_COLOUR, hatch="//", linewidth=0, zorder=1,
                         gid=f"stop-turn-{index}", label="turn that never ended")
    if spans:
        axes.text(0.0, 1.0, "processor ", transform=axes.transAxes, ha="right", va="top", fontsize=TEXT_SIZE - 2)

    if intervals:
        # Each interval's rate is over the time since the one before: a step over that time, not a
        # line between points, which would make a turn's rate seem to flow into the next.
        times = [0.0] + [i["time_s"] for i in intervals]
        rates = [intervals[0]["m_iterations_per_s"]] + [i["m_iterations_per_s"] for i in intervals]
        axes.plot(times, rates, drawstyle="steps-pre", color=RATE_COLOUR, zorder=4, gid="rate",
                  label="rate over each interval")
        axes.plot(times[1:], rates[1:], linestyle="none", marker=".", color=RATE_COLOUR, zorder=4)
    top = max([i["m_iterations_per_s"] for i in intervals]
              + [t["m_iterations_per_s"] for _, _, t, _ in spans if _number(t.get("m_iterations_per_s"))] + [1.0])
    axes.set_ylim(0, top * 1.15)

    points = _miscount_points(stability)
    if points:
        axes.scatter([p[0] for p in points], [top * 1.06] * len(points), marker="x", color=MISCOUNT_COLOUR, s=36,
                     zorder=5, gid="miscounts", label=f"miscount ({sum(p[2] for p in points)} kept in the record)")
        for seconds, _, _ in points:
            axes.axvline(seconds, color=MISCOUNT_COLOUR, linewidth=0.6, alpha=0.5, zorder=1)
    ended = stability.get("ended")
    if ended not in (None, "time up"):
        axes.axvline(end_s, color=STOP_COLOUR, linewidth=1.5, zorder=3, gid="stop-end", label=f"the run {ended}"
                     if ended == "interrupted" else f"the run ended: {ended}")

    # A little room on the right, so that a stop at the end stands clear of the frame.
    axes.set_xlim(0, end_s * 1.02 if end_s > 0 else 1)
    axes.set_xlabel("time since start [s]")
    axes.set_ylabel(f"{UNIT}, higher is better")

    notes = []
    if clocks:
        clock_axes = axes.twinx()
        clock_axes.set_gid("clock-axes")
        clock_axes.plot([t for t, _ in clocks], [g for _, g in clocks], color=CLOCK_COLOUR, marker=".",
                        gid="clock", label="clock [GHz]")
        clock_axes.set_ylabel("clock [GHz]", color=CLOCK_COLOUR)
        clock_axes.set_ylim(0, max(g for _, g in clocks) * 1.15)
    if temperatures:
        temperature_axes = axes.twinx()
        temperature_axes.set_gid("temperature-axes")
        if clocks:
            temperature_axes.spines["right"].set_position(("outward", 48))
        temperature_axes.plot([t for t, _ in temperatures], [c for _, c in temperatures], color=TEMPERATURE_COLOUR,
                              marker=".", gid="temperature", label="temperature [°C]")
        temperature_axes.set_ylabel("temperature [°C]", color=TEMPERATURE_COLOUR)
        # From zero, as the rate and the clock: a few degrees must not fill the height.
        temperature_axes.set_ylim(0, max(100.0, max(c for _, c in temperatures) * 1.15))
    if not clocks and not temperatures:
        notes.append("no clock or temperature: the machine exposed neither")
    elif not clocks:
        notes.append("no clock: the machine exposed none")
    elif not temperatures:
        notes.append("no temperature: the machine exposed none")
    if spans and (clocks or temperatures):
        notes.append("clock and temperature: the processor under test's")
    elif clocks or temperatures:
        notes.append("clock and temperature: the highest of the processors'")
    if not intervals:
        notes.append("no interval: the run was shorter than one")
    untested = stability.get("untested_processors") or []
    if untested:
        notes.append("not tested: processors " + ", ".join(str(p) for p in untested))
    if notes:
        axes.text(0.005, 0.01, "; ".join(notes), transform=axes.transAxes, fontsize=TEXT_SIZE - 1, va="bottom",
                  gid="notes")

    handles, labels = [], []
    for each in fig.axes:
        h, l = each.get_legend_handles_labels()
        handles += h
        labels += l
    if handles:
        # Beside the axes, where it hides nothing of the run.
        axes.legend(handles, labels, fontsize="small", loc="upper center", bbox_to_anchor=(0.5, -0.12),
                    ncol=min(6, len(handles)), frameon=False)
    return fig


def write(document, path, output):
    fig = figure(document, path)
    with matplotlib.rc_context({"svg.hashsalt": "compare", "svg.fonttype": "none"}):
        fig.savefig(output, metadata={"Date": None} if output.endswith(".svg") else None, dpi=100)
