"""The measuring conditions a reader must know before believing a ratio, and which of them
differ between the sides."""

from dataclasses import dataclass


@dataclass
class ConditionLine:
    name: str
    values: list              # (side label, text) in the order of the sides


def _conditions(record):
    return record.document.get("conditions") or {}


def _processor_model(record):
    return _conditions(record).get("processor_model")


def _usable(record):
    conditions = _conditions(record)
    usable, online = conditions.get("usable_processors"), conditions.get("online_processors")
    if usable is None:
        return None
    text = f"{usable:g} usable"
    return f"{text} of {len(online)} online" if isinstance(online, list) else text


def _workers(record):
    workers = record.document["workers"]
    return str(workers)


def _realtime(record):
    return "granted" if record.document["realtime"] else "refused"


def _governor(record):
    processors = _conditions(record).get("processors") or []
    governors = sorted({p.get("governor") for p in processors if isinstance(p, dict) and p.get("governor")})
    return ", ".join(governors) if governors else "none exposed"


def _boost(record):
    boost = _conditions(record).get("boost")
    return None if boost is None else ("on" if boost else "off")


def _smt(record):
    groups = _conditions(record).get("smt_sibling_groups")
    if not isinstance(groups, list):
        return None
    return f"{len(groups)} groups of workers share a core" if groups else "every worker on its own core"


def _hypervisor(record):
    hypervisor = _conditions(record).get("hypervisor") or {}
    if not hypervisor.get("present"):
        return "none"
    return hypervisor.get("cpuid_vendor") or "present"


def _steal(record):
    shares = [run.get("steal_share") for run in record.document["runs"] if isinstance(run, dict)]
    shares = [share for share in shares if isinstance(share, (int, float))]
    if not shares:
        return None
    # Under the programs' own 1 % threshold steal is noise, not a condition.
    worst = max(shares) * 100
    return "under 1 %" if worst < 1 else f"up to {worst:.1f} %"


def _load(record):
    load = _conditions(record).get("load_average")
    return load.get("one_minute") if isinstance(load, dict) else None


def _field(name, default=None):
    return lambda record: record.document.get(name, default)


# Schema 1 records come from programs that all timed in 4 ms units and made fresh workers per view.
_CONDITIONS = [
    ("processor model", _processor_model),
    ("processors", _usable),
    ("workers", _workers),
    ("real-time scheduling", _realtime),
    ("frequency governor", _governor),
    ("boost", _boost),
    ("SMT", _smt),
    ("hypervisor", _hypervisor),
    ("steal", _steal),
    ("kernel release", lambda record: _conditions(record).get("kernel_release")),
    ("compiler", _field("compiler")),
    ("flags", _field("flags")),
    ("program version", _field("version")),
    ("schema_version", _field("schema_version")),
    ("timing", _field("timing", "ms-fold")),
    ("workers_per", _field("workers_per", "view")),
]

# One-minute load averages always differ a little; a reader needs to know of a whole runnable task.
LOAD_TOLERANCE = 1.0


def _side_text(values):
    known = sorted({str(value) for value in values if value is not None})
    return " / ".join(known) if known else "not known"


def differing(sides):
    """One line for each condition whose value is not the same on every side."""
    lines = []
    for name, read in _CONDITIONS:
        texts = [(side.label, _side_text(read(record) for record in side.records)) for side in sides]
        if len({text for _, text in texts}) > 1:
            lines.append(ConditionLine(name, texts))
    means = []
    for side in sides:
        loads = [load for load in (_load(record) for record in side.records) if load is not None]
        means.append((side.label, sum(loads) / len(loads) if loads else None))
    known = [mean for _, mean in means if mean is not None]
    if known and (len(known) < len(means) or max(known) - min(known) >= LOAD_TOLERANCE):
        texts = [(label, "not known" if mean is None else f"{mean:.1f}") for label, mean in means]
        lines.append(ConditionLine("load average (1 minute, before the runs)", texts))
    return lines
