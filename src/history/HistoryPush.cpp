/*
 * Copies from one history store to another each survey that the target lacks, going through the
 * source's objects and their surveys in the order the store gives them. Two surveys count as the
 * same when they share the object name and the content key. A missing survey is loaded whole from
 * the source and added with its original adder and time. The progress callback hears once for each
 * survey looked at, and again while that survey's readings are written.
 */
#include "history/HistoryPush.h"

#include <QSet>
#include <utility>

#include "history/HistoryError.h"

namespace velk {

PushResult PushSurveys(const HistoryStore& source, HistoryStore& target,
                       const std::function<void(const PushProgress&)>& progress) {
  const std::vector<HistoryObject> objects = source.Objects();
  QSet<QString> targetObjects;
  for (const HistoryObject& o : target.Objects()) targetObjects.insert(o.name);
  PushProgress where;
  // The total is summed up front, so the first progress call can already show "1 of N".
  for (const HistoryObject& o : objects) where.surveys += o.surveyCount;

  PushResult result;
  for (const HistoryObject& object : objects) {
    for (const HistorySurveyInfo& info : source.Surveys(object.name)) {
      ++where.survey;
      where.readingsWritten = 0;
      where.readings = info.readingCount;
      if (progress) progress(where);
      if (target.FindSurvey(object.name, info.contentKey)) {
        ++result.present;
        continue;
      }
      HistorySurvey survey = source.LoadSurvey(info.id);
      NewSurvey copy;
      copy.object = object.name;
      // Only an object the target lacks gets the source's description. AddSurvey overwrites the
      // description whenever one is given, so sending it for an existing object would replace the
      // target's own.
      if (!targetObjects.contains(object.name)) copy.objectDescription = object.description;
      copy.projectFile = survey.info.projectFile;
      copy.inspector = survey.info.inspector;
      copy.gaugeSerial = survey.info.gaugeSerial;
      copy.limits = survey.limits;
      copy.readings = std::move(survey.readings);
      copy.addedBy = survey.info.addedBy;
      copy.addedAt = survey.info.addedAt;
      try {
        target.AddSurvey(copy, [&](int written) {
          where.readingsWritten = written;
          if (progress) progress(where);
        });
      } catch (const HistoryDuplicate&) {
        // Another program sent or added the same survey in the meantime.
        ++result.present;
        continue;
      }
      // From now on the object exists in the target, so its later surveys carry no description.
      targetObjects.insert(object.name);
      ++result.sent;
    }
  }
  return result;
}

}  // namespace velk
