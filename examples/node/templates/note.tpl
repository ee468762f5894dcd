[Velkor: this message from @FromAddr was kept for @ToName.]

