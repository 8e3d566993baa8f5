"""How work on a cluster fails."""


class ClusterError(RuntimeError):
    """The cluster cannot finish the work: a worker holding a shard was lost,
    a shard gave no answer in time, or there is no scheduler or worker to
    work with. The message is one line naming what failed."""
