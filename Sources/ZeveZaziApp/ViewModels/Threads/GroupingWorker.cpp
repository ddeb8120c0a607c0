#include "ZeveZaziApp/ViewModels/Threads/GroupingWorker.h"

namespace zevezazi {

reruvaz::WorkerPool& groupingWorker()
{
    static reruvaz::WorkerPool worker(1);
    return worker;
}

} // namespace zevezazi
